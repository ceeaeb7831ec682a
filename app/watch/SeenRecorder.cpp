#include "SeenRecorder.h"

#include <utility>

TSeenRecorder::TSeenRecorder(TUidStore Store, QObject* Parent) : QObject(Parent), FStore(std::move(Store)) {}

TSeenRecorder::~TSeenRecorder() { Join(); }

void TSeenRecorder::Join() {
    if (FThread.joinable()) FThread.join();
}

void TSeenRecorder::Record(QString Host, std::int32_t Port, QString User, std::string Answer, bool IsAnswer,
                           std::int32_t Listed, std::int32_t ServerCount) {
    Join();
    FBusy = true;
    const std::uint64_t record = ++FRecords;
    FThread = std::thread([this, record, Host = std::move(Host), Port, User = std::move(User), Answer = std::move(Answer),
                           IsAnswer, Listed, ServerCount]() mutable {
        // Only the header of what was known counts: the listing replaces the ids.
        const TMailboxState known = FStore.Load(Host, Port, User, false);
        FStore.Save(Host, Port, User, ListedState(known, IsAnswer, Answer, Listed, ServerCount));
        // What the user saw listed before: the listed messages not in it are
        // the ones to mark, and from now on it is this listing.
        const TUidStore listed = FStore.Listed();
        const TMailboxState before = listed.Load(Host, Port, User);
        std::vector<std::int32_t> fresh = NewListedMessages(before, IsAnswer, Answer, Listed);
        listed.Save(Host, Port, User, ListedState(before, IsAnswer, Answer, Listed, ServerCount));
        std::string().swap(Answer);
        QMetaObject::invokeMethod(
            this,
            [this, record, fresh = std::move(fresh)] {
                if (record != FRecords) return;  // a later record has begun: Recorded follows that one
                Join();
                FBusy = false;
                emit Recorded(fresh);
            },
            Qt::QueuedConnection);
    });
}
