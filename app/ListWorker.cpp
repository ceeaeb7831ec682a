#include "ListWorker.h"

#include <QMetaObject>

#include "MainF.h"

TListingFlag StopListing;
TListingFlag TopDone;
TListingFlag ListDone;
std::atomic<std::int32_t> CurrentMessage{0};
std::unique_ptr<TlistMessages> ListWorker;

namespace {

// Every change the worker may wait for is announced here. A writer stores
// its value first and then passes through the mutex before it notifies, so
// a worker that tested the value under the mutex and found it unchanged is
// already waiting when the notification comes.
std::mutex WakeMutex;
std::condition_variable Wake;

void WakeWorker() {
    { std::lock_guard<std::mutex> lock(WakeMutex); }
    Wake.notify_all();
}

}  // namespace

TListingFlag& TListingFlag::operator=(bool Value) {
    FValue.store(Value);
    WakeWorker();
    return *this;
}

TlistMessages::TlistMessages() : FHandOver(std::make_unique<TListHandOver>(*this)) {}

TlistMessages::~TlistMessages() { Abort(); }

void TlistMessages::Resume() {
    if (FThread.joinable() || FFinished) return;
    FThread = std::thread([this] { Execute(); });
}

void TlistMessages::Abort() {
    FAborted = true;
    WakeWorker();
    if (FThread.joinable()) FThread.join();
}

void TlistMessages::Execute() {
    for (std::int32_t i = 1; i <= FCount; ++i) {
        CurrentMessage = i;
        TopDone = false;
        ListDone = false;
        if (!Synchronize(&TlistMessages::RequestTop)) break;
        if (!WaitFor(TopDone)) break;
        if (!Synchronize(&TlistMessages::RequestList)) break;
        if (!WaitFor(ListDone)) break;
    }
    Terminate();
    FFinished = true;
}

bool TlistMessages::Synchronize(void (*Method)()) {
    // Nothing is handed over once the listing is to stop.
    if (StopListing || FAborted) return false;
    {
        std::lock_guard<std::mutex> lock(WakeMutex);
        FRequest = Method;
        FRequestDone = false;
    }
    // Runs on the GUI thread when its event loop next gets to it, and never
    // once the hand-over object is gone.
    QMetaObject::invokeMethod(FHandOver.get(), "RunPending", Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(WakeMutex);
    Wake.wait(lock, [&] { return FRequestDone || FAborted.load(); });
    if (FRequestDone) return true;
    FRequest = nullptr;  // abandoned: it will not run
    return false;
}

void TListHandOver::RunPending() {
    void (*method)() = nullptr;
    {
        std::lock_guard<std::mutex> lock(WakeMutex);
        method = FOwner.FRequest;
        FOwner.FRequest = nullptr;
    }
    if (method == nullptr) return;
    try {
        method();
    } catch (...) {
    }
    {
        std::lock_guard<std::mutex> lock(WakeMutex);
        FOwner.FRequestDone = true;
    }
    Wake.notify_all();
}

bool TlistMessages::WaitFor(const TListingFlag& Flag) {
    std::unique_lock<std::mutex> lock(WakeMutex);
    if (FAborted) return false;
    if (Flag) return true;
    for (;;) {
        Wake.wait(lock);
        if (FAborted || StopListing) return false;
        if (Flag) return true;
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

void TlistMessages::RequestList() {
    if (StopListing || MainForm == nullptr) return;
    const std::int32_t number = CurrentMessage;
    MainForm->SendInTurn([number] {
        if (MainForm != nullptr) MainForm->KrPop3List1->List(number);
    });
}
