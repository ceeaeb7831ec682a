#include "ListWorker.h"

#include <QMetaObject>
#include <algorithm>
#include <chrono>

#include "MainF.h"

TListingFlag StopListing;
TListingFlag TopDone;
TListingFlag ListDone;
std::atomic<std::int32_t> CurrentMessage{0};
TListingProgress ListedThrough;
std::unique_ptr<TlistMessages> ListWorker;

namespace {

// Every change the worker may wait for is announced here. A writer stores
// its value first and then passes through the mutex before it notifies, so
// a worker that tested the value under the mutex and found it unchanged is
// already waiting when the notification comes.
std::mutex WakeMutex;
std::condition_variable Wake;

}  // namespace

void WakeListingWorker() {
    { std::lock_guard<std::mutex> lock(WakeMutex); }
    Wake.notify_all();
}

TlistMessages::TlistMessages() : FHandOver(std::make_unique<TListHandOver>(*this)) {}

TlistMessages::~TlistMessages() { Abort(); }

void TlistMessages::Resume() {
    if (FThread.joinable() || FFinished) return;
    FThread = std::thread([this] { Execute(); });
}

void TlistMessages::Abort() {
    FAborted = true;
    WakeListingWorker();
    if (FThread.joinable()) FThread.join();
}

void TlistMessages::Execute() {
    if (FPipelined) {
        ExecutePipelined();
    } else {
        ExecuteSequential();
    }
    Terminate();
    FFinished = true;
    WakeListingWorker();  // a GUI thread waiting for a hand-over waits no more
}

void TlistMessages::ExecuteSequential() {
    for (std::int32_t i = 1; i <= FCount; ++i) {
        CurrentMessage = i;
        TopDone = false;
        ListDone = false;
        if (!Synchronize(&TlistMessages::RequestTop)) break;
        if (!WaitFor(TopDone)) break;
        if (!Synchronize(&TlistMessages::RequestList)) break;
        if (!WaitFor(ListDone)) break;
    }
}

void TlistMessages::ExecutePipelined() {
    std::int32_t asked = 0;  // the last number requested
    while (asked < FCount) {
        // Room for a batch: at most PIPELINE_WINDOW messages in flight.
        const std::int32_t room = asked - (PIPELINE_WINDOW - PIPELINE_BATCH);
        ListedThrough.WakeAt(room);
        if (!WaitUntil([room] { return ListedThrough.load() >= room; })) return;
        const std::int32_t first = asked + 1;
        const std::int32_t last = std::min(FCount, ListedThrough.load() + PIPELINE_WINDOW);
        CurrentMessage = last;
        if (!Synchronize([first, last] { RequestWindow(first, last); })) return;
        asked = last;
    }
    // The listing ends with its last size, as the sequential one does.
    ListedThrough.WakeAt(FCount);
    WaitUntil([this] { return ListedThrough.load() >= FCount; });
}

namespace {

// How long the GUI thread waits for a hand-over it expects, first looking,
// then asleep; and how long the worker looks for the end of its hand-over
// before it sleeps. A hand-over comes and runs in a few microseconds when
// both threads have a processor, so these only bound the cost of a miss.
constexpr auto kServeLook = std::chrono::microseconds(40);
constexpr auto kServePatience = std::chrono::milliseconds(2);
constexpr auto kDoneLook = std::chrono::microseconds(60);

// Looks at Done, giving way to other threads, until it holds or For is up.
template <class Predicate>
bool LookFor(Predicate Done, std::chrono::microseconds For) {
    const auto until = std::chrono::steady_clock::now() + For;
    while (!Done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

bool TlistMessages::Synchronize(std::function<void()> Method) {
    // Nothing is handed over once the listing is to stop.
    if (StopListing || FAborted) return false;
    bool served = false;
    {
        std::lock_guard<std::mutex> lock(WakeMutex);
        FRequest = std::move(Method);
        FRequestDone = false;
        FRequestWaiting = true;
        served = FServing;
    }
    if (served) {
        // The GUI thread is waiting for this very hand-over.
        Wake.notify_all();
    } else {
        // Runs on the GUI thread when its event loop next gets to it, and
        // never once the hand-over object is gone.
        QMetaObject::invokeMethod(FHandOver.get(), &TListHandOver::RunPending, Qt::QueuedConnection);
    }
    LookFor([this] { return FRequestDone.load() || FAborted.load(); }, kDoneLook);
    std::unique_lock<std::mutex> lock(WakeMutex);
    Wake.wait(lock, [&] { return FRequestDone.load() || FAborted.load(); });
    if (FRequestDone) return true;
    FRequest = nullptr;  // abandoned: it will not run
    FRequestWaiting = false;
    return false;
}

void TListHandOver::RunPending() { FOwner.RunHandOver(); }

void TlistMessages::RunHandOver() {
    std::function<void()> method;
    {
        std::lock_guard<std::mutex> lock(WakeMutex);
        method = std::move(FRequest);
        FRequest = nullptr;
        FRequestWaiting = false;
    }
    if (!method) return;
    ++FRan;
    try {
        method();
    } catch (...) {
    }
    {
        std::lock_guard<std::mutex> lock(WakeMutex);
        FRequestDone = true;
    }
    Wake.notify_all();
}

void TlistMessages::ServeNext(std::uint64_t Ran) {
    // The hand-over this was meant for came through the event loop first.
    if (FRan != Ran) return;
    const auto over = [this] { return FRequestWaiting.load() || FFinished.load() || FAborted.load() || StopListing; };
    {
        std::lock_guard<std::mutex> lock(WakeMutex);
        FServing = true;
    }
    if (!LookFor(over, kServeLook)) {
        std::unique_lock<std::mutex> lock(WakeMutex);
        Wake.wait_for(lock, kServePatience, over);
    }
    bool waiting = false;
    {
        std::lock_guard<std::mutex> lock(WakeMutex);
        FServing = false;
        waiting = FRequestWaiting;
    }
    if (waiting) RunHandOver();
}

void ServeListingHandOver() {
    if (!ListingHandOverDue.exchange(false)) return;
    if (!ListWorker || ListWorker->FPipelined || ListWorker->Finished() || StopListing) return;
    // Served from the event loop as soon as the reply's own handling is
    // over, before the loop sleeps again: not from inside the reply handler.
    TListHandOver* handOver = ListWorker->FHandOver.get();
    const std::uint64_t ran = ListWorker->FRan;
    QMetaObject::invokeMethod(handOver, [handOver, ran] { handOver->Serve(ran); }, Qt::QueuedConnection);
}

void TListHandOver::Serve(std::uint64_t Ran) {
    if (!StopListing && !FOwner.Finished()) FOwner.ServeNext(Ran);
}

bool TlistMessages::WaitUntil(const std::function<bool()>& Done) {
    std::unique_lock<std::mutex> lock(WakeMutex);
    if (FAborted) return false;
    if (Done()) return true;
    // A stop that came before this wait (between a reply and the request
    // handed over next, which then sends nothing) wakes no one: it is seen here.
    if (StopListing) return false;
    for (;;) {
        Wake.wait(lock);
        if (FAborted || StopListing) return false;
        if (Done()) return true;
    }
}

void TlistMessages::RequestTop() {
    if (StopListing || MainForm == nullptr) return;
    const std::int32_t number = CurrentMessage;
    MainForm->StringGrid1->SetCells(0, number, QString::number(number));
    MainForm->SendInTurn([number] {
        if (MainForm != nullptr) MainForm->KrPop3List1->Top(number);
    });
}

void TlistMessages::RequestWindow(std::int32_t First, std::int32_t Last) {
    if (StopListing || MainForm == nullptr) return;
    for (std::int32_t number = First; number <= Last; ++number) {
        MainForm->StringGrid1->SetCells(0, number, QString::number(number));
    }
    MainForm->SendInTurn([First, Last] {
        if (MainForm == nullptr) return;
        TKrPop3List& pop = *MainForm->KrPop3List1;
        pop.BeginBatch();
        for (std::int32_t number = First; number <= Last; ++number) {
            pop.Top(number);
            pop.List(number);
        }
        pop.EndBatch();
    });
}

void TlistMessages::RequestList() {
    if (StopListing || MainForm == nullptr) return;
    const std::int32_t number = CurrentMessage;
    MainForm->SendInTurn([number] {
        if (MainForm != nullptr) MainForm->KrPop3List1->List(number);
    });
}
