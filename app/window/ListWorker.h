#pragma once
// The message listing's worker thread and the five program-wide variables it
// shares with the GUI thread.
//
// For each message number from 1 to FCount the worker has the GUI thread run
// RequestTop (write the number cell, send TOP n 1), waits until the TOP
// reply's handler has raised TopDone, has the GUI thread run RequestList
// (send LIST n) and waits until the LIST reply's handler has raised ListDone.
// It never touches the grid or the mail component itself.
//
// Waiting is a wake-up, not a poll: every change of a flag wakes the worker.
// Each wait tests its flag once first, then StopListing (a stop raised before
// the wait began changes nothing more, so no wake would tell of it); after
// every wake StopListing is tested before the flag, so a stop seen in the
// same wake wins over a reply. Once
// StopListing is seen, the worker hands nothing more to the GUI thread, and
// the GUI thread itself sends nothing for a request that arrives after a stop.
//
// Where the session sends commands ahead (PIPELINING), the worker walks the
// numbers the same way but keeps a window of them in flight: it has the GUI
// thread run RequestWindow for a whole run of numbers (the number cells, then
// TOP n 1 and LIST n for each, in one send), and waits until the reply
// handlers have filled enough rows (ListedThrough) to send the next run. The
// replies fill their own rows, by the message number each answers. The
// window holds at most PIPELINE_WINDOW messages, so memory stays flat and
// neither side waits on a full buffer. StopListing ends this walk as it ends
// the other.
//
// A hand-over normally reaches the GUI thread as a queued call through its
// event loop. In the one-at-a-time listing the GUI thread knows better: once
// a reply handler has raised the flag the worker waits on, the worker's next
// hand-over follows within microseconds. So after that reply the window calls
// ServeListingHandOver(), and the event loop, before it sleeps again, waits a
// moment for the hand-over and runs it, sparing the worker the wake-up of the
// loop and the GUI thread a trip through its sleep; the worker, for
// its part, looks for the end of a hand-over a moment before it sleeps. If
// the worker is slow to come, the GUI thread goes back to its loop and the
// hand-over arrives the usual way. Either way the worker walks the numbers,
// hands over each request and waits on its flags as described above.
//
// Abort() ends the worker at once, whatever it waits for; the window uses it
// before a new listing starts and when it closes, and then joins the thread.

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Wakes a worker that waits for any of the values below.
void WakeListingWorker();

// A value below became true (a reply arrived, or the listing is to stop): the
// worker may hand a request over at once. Cleared by ServeListingHandOver.
inline std::atomic<bool> ListingHandOverDue{false};

// GUI thread, after a reply has been handled: when the reply raised a flag
// that a one-at-a-time listing waits on, the event loop, once back from the
// reply, runs the worker's next hand-over as soon as it comes (waiting at
// most a moment for it).
void ServeListingHandOver();

// A value shared by the GUI thread and the worker. Every write that changes
// it wakes a worker that waits on it.
template <class T>
class TListingValue {
public:
    TListingValue& operator=(T Value) {
        if (FValue.exchange(Value) != Value) {
            if (Value) ListingHandOverDue.store(true);
            WakeListingWorker();
        }
        return *this;
    }
    operator T() const { return FValue.load(); }
    T load() const { return FValue.load(); }

private:
    std::atomic<T> FValue{};
};
using TListingFlag = TListingValue<bool>;

// The progress of a pipelined listing: the row whose size was written last.
// It grows with every LIST reply, but the worker only needs to hear of it at
// the mark it waits for, so only a write that reaches the mark wakes it.
class TListingProgress {
public:
    TListingProgress& operator=(std::int32_t Value) {
        FValue.store(Value);
        if (Value >= FWakeAt.load()) WakeListingWorker();
        return *this;
    }
    std::int32_t load() const { return FValue.load(); }
    // Set by the worker before it waits for the value to reach Mark.
    void WakeAt(std::int32_t Mark) { FWakeAt.store(Mark); }

private:
    std::atomic<std::int32_t> FValue{0};
    std::atomic<std::int32_t> FWakeAt{0};
};

// The most messages a pipelined listing has in flight, and the least it asks
// for at a time once the window is full. A window this size covers a link of
// tens of milliseconds in a few round trips; what it holds waits in the
// kernels' buffers, not in the program, and what the socket cannot take at
// once goes out as it makes room.
constexpr std::int32_t PIPELINE_WINDOW = 1024;
constexpr std::int32_t PIPELINE_BATCH = 256;

// The most messages one listing takes on: the grid gets a row for each, so a
// count that no mailbox has (a server's fault, or a hostile one) must not
// become tens of millions of rows. A listed row takes about 90 bytes with
// everything counted (grid_bench: 1,000,000 listed rows, 85 MB over the
// window's own 30 MB; subjects and senders of 60 and 40 characters add about
// 45 MB more), so a million stays comfortable on a desktop machine.
constexpr std::int32_t MAX_LISTED_MESSAGES = 1000000;

class TlistMessages;

// Lives on the GUI thread and runs the worker's hand-overs there. The worker
// only posts a call of RunPending; the request itself passes through the
// worker's own mutex, so nothing the worker allocated is touched by the GUI
// thread without it.
class TListHandOver : public QObject {
    Q_OBJECT
public:
    explicit TListHandOver(TlistMessages& Owner) : FOwner(Owner) {}
    // Waits a moment for the worker's next hand-over and runs it, unless
    // one has run since the Ran-th.
    void Serve(std::uint64_t Ran);
public slots:
    void RunPending();

private:
    TlistMessages& FOwner;
};

class TlistMessages {
    friend class TListHandOver;
    friend void ServeListingHandOver();

public:
    // Created suspended, on the GUI thread; FCount is set before Resume.
    TlistMessages();
    // Aborts and joins the thread; call on the GUI thread.
    ~TlistMessages();
    TlistMessages(const TlistMessages&) = delete;
    TlistMessages& operator=(const TlistMessages&) = delete;

    std::int32_t FCount = 0;
    // The session sends commands ahead: list through a window of requests.
    bool FPipelined = false;

    void Resume();
    void Terminate() { FTerminated = true; }
    // Ends the worker without another request and waits for its thread.
    void Abort();
    // Whether the thread has returned from Execute.
    bool Finished() const { return FFinished; }

private:
    void Execute();
    void ExecuteSequential();
    void ExecutePipelined();
    // Has the GUI thread run Method and blocks until it has run there. False
    // when the worker was aborted meanwhile (Method may then never run).
    bool Synchronize(std::function<void()> Method);
    // Waits until Done() holds, as described above; false when the listing
    // must end.
    bool WaitUntil(const std::function<bool()>& Done);
    bool WaitFor(const TListingFlag& Flag) {
        return WaitUntil([&Flag] { return Flag.load(); });
    }

    static void RequestTop();
    static void RequestList();
    static void RequestWindow(std::int32_t First, std::int32_t Last);
    // GUI thread: takes the pending hand-over (if any), runs it, tells the worker.
    void RunHandOver();
    // GUI thread: waits a moment for the worker's next hand-over and runs it,
    // unless a hand-over has run since the Ran-th.
    void ServeNext(std::uint64_t Ran);

    std::unique_ptr<TListHandOver> FHandOver;  // lives on the GUI thread
    std::function<void()> FRequest;            // the hand-over to run; under the wake-up mutex
    std::atomic<bool> FRequestDone{false};     // it has run; written under the wake-up mutex
    std::atomic<bool> FRequestWaiting{false};  // FRequest holds a hand-over; written under the mutex
    bool FServing = false;  // the GUI thread waits for a hand-over; under the wake-up mutex
    std::uint64_t FRan = 0;  // hand-overs run so far; GUI thread only
    std::thread FThread;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FAborted{false};
    std::atomic<bool> FFinished{false};
};

extern TListingFlag StopListing;
extern TListingFlag TopDone;
extern TListingFlag ListDone;
extern std::atomic<std::int32_t> CurrentMessage;
// The row whose size was written last (a pipelined listing's progress).
extern TListingProgress ListedThrough;
extern std::unique_ptr<TlistMessages> ListWorker;
