#pragma once
// Files what the window's listing showed (UidStore.h's ListedState) off the
// GUI thread: the UIDL reply of a mailbox of a million messages is tens of
// megabytes, and reading it and writing the file take longer than a window
// may stay deaf to the user.
//
// Each record files two states: the ids the watcher counts as seen, and the
// ids the user last saw listed (TUidStore::Listed), whose comparison with
// the listing gives the messages that arrived since the listing before.
//
// One record runs at a time; a second one waits for the first. Recorded
// follows on the GUI thread once the latest record's files are written (or
// could not be), with the numbers of those messages, ascending.
// Destroying the recorder waits for a record under way, so the file is
// never left half done by the window closing.

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>
#include <thread>

#include "UidStore.h"

class TSeenRecorder : public QObject {
    Q_OBJECT
public:
    explicit TSeenRecorder(TUidStore Store, QObject* Parent = nullptr);
    ~TSeenRecorder() override;

    // Files the listing of messages 1 to Listed of User's mailbox on Host,
    // Port, whose STAT counted ServerCount; Answer is the UIDL reply that
    // followed the listing (refused when !IsAnswer). GUI thread.
    void Record(QString Host, std::int32_t Port, QString User, std::string Answer, bool IsAnswer, std::int32_t Listed,
                std::int32_t ServerCount);
    // A record is under way: its file is not written yet.
    bool Busy() const { return FBusy; }

signals:
    void Recorded(const std::vector<std::int32_t>& Fresh);

private:
    void Join();

    TUidStore FStore;
    std::thread FThread;
    bool FBusy = false;        // GUI thread only
    std::uint64_t FRecords = 0;  // records begun; GUI thread only
};
