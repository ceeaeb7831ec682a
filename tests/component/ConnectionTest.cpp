// The component's connection: lookup, connect, time limits, reading,
// sending, tear-down and every failure path, against the scripted layer.

#include <cerrno>

#include "ComponentFixture.h"

using testsupport::FakeSocketLayer;

namespace {

// Takes a component through the phases of a connection by letting the fake layer finish or fail
// each one on demand. StartLookup(), StartGreeting() and Connected() bring it to a phase; a
// completion, an expired timer, a peer close or a switch-off is then injected. The tests compare
// the recorded events and look for what might be left behind, such as an open socket, a running
// timer or a second report. Layer settings have to be made at the right moment, because reaching a
// later phase already uses the layer.
const std::string kError = "\xCE\xF8\xE8\xE1\xEA\xE0: ";  // "Ошибка: "
// Stands alone behind "Error|", without the kError prefix and without a code.
const std::string kPeerClosed = "\xD1\xE5\xF0\xE2\xE5\xF0 \xE7\xE0\xEA\xF0\xFB\xEB \xF1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xE5";

using Connection = ComponentTest;

// Later tests show what the two limits apply to: Timeout() is the interval of the lookup timer and
// TimeoutConnect() that of the greeting timer, both in the same unit as the layer's intervals.
TEST_F(Connection, StartsIdleWithTheStoredDefaults) {
    EXPECT_EQ(Pop->State(), psIdle);
    EXPECT_EQ(Pop->Port(), 110);
    EXPECT_EQ(Pop->Timeout(), 5000);
    EXPECT_EQ(Pop->TimeoutConnect(), 7000);
    EXPECT_FALSE(Pop->IsConnect());
    EXPECT_EQ(Pop->Socket(), 0u);
    EXPECT_TRUE(Pop->WinsockReady());
}

// The refusal is silent: no lookup and no event, so a caller gets no sign that Connect() did
// nothing.
TEST_F(Connection, ConnectWhileSwitchedOffStartsNothing) {
    Pop->SetHostName("mail.test");
    Pop->Connect();
    EXPECT_FALSE(Layer.HasCall("Lookup mail.test"));
    EXPECT_TRUE(Events.empty());
}

TEST_F(Connection, StartupFailureBeepsAndShowsTheBoxOnEveryConnectWithoutEvents) {
    // Start-up runs while the component is being created, so the fixture's instance has to go
    // before the result is changed and a new one is made. Destroying it counts as a clean-up,
    // which is why the counter is reset below.
    Pop.reset();
    Layer.StartupResult = ENXIO;
    Layer.CleanupCalls = 0;
    Create();
    EXPECT_FALSE(Pop->WinsockReady());
    // Both switch positions give the same box, so the start-up check comes before the check of the
    // switch; otherwise Connect() would do nothing while switched off.
    for (bool on : {false, true}) {
        Pop->SetIsConnect(on);
        // Switching off fires Disconnecing even when nothing is open. That event has to be dropped
        // before the test can claim that Connect() fires none.
        ClearEvents();
        Layer.Boxes.clear();
        const int beeps = Layer.Beeps;
        Pop->Connect();
        EXPECT_EQ(Layer.Beeps, beeps + 1);
        ASSERT_EQ(Layer.Boxes.size(), 1u);
        EXPECT_EQ(Layer.Boxes[0], "Error|\xCE\xF8\xE8\xE1\xEA\xE0 \xE8\xED\xE8\xF6\xE8\xEB\xE8\xE7\xE0\xF6\xE8\xE8 Winsock|4112");
        EXPECT_TRUE(Events.empty());
        EXPECT_EQ(Layer.LookupName, "");
    }
    // The beep comes before the box.
    const auto beep = std::find(Layer.Calls.begin(), Layer.Calls.end(), "Beep");
    const auto box = std::find(Layer.Calls.begin(), Layer.Calls.end(), "MessageBox");
    EXPECT_LT(beep, box);
    Pop.reset();
    EXPECT_EQ(Layer.CleanupCalls, 0) << "no clean-up after a failed start-up";
}

// The counterpart to the failed start-up: one successful start-up is matched by one clean-up on
// destruction.
TEST_F(Connection, DestroyCleansUpAfterASuccessfulStartup) {
    Pop.reset();
    EXPECT_EQ(Layer.CleanupCalls, 1);
    EXPECT_TRUE(Layer.HasCall("DestroyHiddenWindow"));
}

// The event is there as soon as Connect() returns, without a completion from the layer. A handler
// for it therefore has to expect being called from inside Connect().
TEST_F(Connection, LookupThatCannotStartReportsInsideConnectWithNoTimer) {
    Layer.LookupCanStart = false;
    StartLookup();
    EXPECT_EQ(Events, std::vector<std::string>{"CannotFind"});
    EXPECT_FALSE(Layer.TimerRunning(TIMER_LOOKUP));
    EXPECT_FALSE(Pop->LookupPending());
}

// The timer is running while the lookup is open and has to be stopped by the error. If it kept
// running, the same lookup would later be reported a second time as Timeout.
TEST_F(Connection, LookupErrorReportsAtOnceAndStopsItsTimeLimit) {
    Pop->SetIsConnect(true);
    Pop->SetHostName("nowhere.test");
    Pop->Connect();
    EXPECT_EQ(Layer.TimerInterval(TIMER_LOOKUP), 5000);
    Layer.CompleteLookup(1 /* host not found */);
    EXPECT_EQ(Events, std::vector<std::string>{"CannotFind"});
    EXPECT_FALSE(Layer.TimerRunning(TIMER_LOOKUP));
    EXPECT_FALSE(Pop->LookupPending());
    EXPECT_EQ(Layer.OpenSocketCount(), 0u);
}

TEST_F(Connection, LookupTimeLimitCancelsTheRequestAndALateCompletionIsIgnored) {
    Pop->SetIsConnect(true);
    Pop->SetTimeout(1234);
    Pop->SetHostName("slow.test");
    Pop->Connect();
    EXPECT_EQ(Layer.TimerInterval(TIMER_LOOKUP), 1234);
    // ExpireTimer() tells whether the timer was running, so the ASSERT also proves that the limit
    // had been started.
    ASSERT_TRUE(Layer.ExpireTimer(TIMER_LOOKUP));
    EXPECT_EQ(Events, std::vector<std::string>{"Timeout"});
    EXPECT_FALSE(Layer.TimerRunning(TIMER_LOOKUP));
    EXPECT_FALSE(Layer.LookupOutstanding());
    EXPECT_FALSE(Pop->LookupPending());
    // A result that was already on its way can still arrive after the cancellation. It must
    // neither open a socket nor add an event.
    Layer.CompleteLookup(0);
    EXPECT_EQ(Events, std::vector<std::string>{"Timeout"});
    EXPECT_EQ(Layer.OpenSocketCount(), 0u);
}

TEST_F(Connection, ResolvedAddressIsConnectedToAndPassedWithTheGreeting) {
    Pop->SetIsConnect(true);
    Pop->SetHostName("mail.test");
    // 65646 is 65536 + 110, so the low 16 bits give port 110, as the expected Connect call shows.
    Pop->SetPort(65646);  // only the low 16 bits are the TCP port
    Pop->Connect();
    // With two addresses in the answer the first is used, both for HostIP() and for the connect;
    // the second is not tried.
    Layer.CompleteLookup(0, {{192, 0, 2, 10}, {127, 0, 0, 1}});
    EXPECT_EQ(Pop->HostIP(), "192.0.2.10");
    EXPECT_TRUE(Layer.HasCall("Connect 192.0.2.10:110"));
    EXPECT_TRUE(Layer.HasCall("AsyncSelect 51"));
    EXPECT_FALSE(Layer.TimerRunning(TIMER_LOOKUP));
    EXPECT_FALSE(Pop->LookupPending());
    // psIdle does not mean that nothing is going on: the state stays there during the connect
    // attempt and becomes psGreeting only when the attempt has succeeded. The greeting timer is
    // checked from that point on.
    EXPECT_EQ(Pop->State(), psIdle);  // connecting
    Layer.CompleteConnect(0);
    EXPECT_EQ(Pop->State(), psGreeting);
    EXPECT_EQ(Layer.TimerInterval(TIMER_GREETING), 7000);
    Layer.Arrive("+OK POP3 ready\r\n");
    EXPECT_EQ(Events, std::vector<std::string>{"Connecting|192.0.2.10|+OK POP3 ready|1"});
    EXPECT_FALSE(Layer.TimerRunning(TIMER_GREETING));
}

// An entry with no address length, or one that claims a length but holds no
// address, opens no socket.
TEST_F(Connection, EntryWithoutAnAddressOpensNoSocket) {
    for (std::int16_t length : {0, -1, 4}) {
        SCOPED_TRACE(length);
        StartLookup();
        ClearEvents();
        Layer.Calls.clear();
        platform::HostEnt entry;
        // With length 4 the entry looks like a normal IPv4 result but has no address filled in.
        // Checking h_length alone would let it through, so the address itself has to be checked as
        // well.
        entry.h_length = length;
        Layer.CompleteLookupWithEntry(entry);
        EXPECT_EQ(Events, std::vector<std::string>{"CannotFind"});
        EXPECT_FALSE(Layer.HasCall("Socket"));
        EXPECT_FALSE(Pop->LookupPending());
    }
}

struct OpenFailureCase {
    const char* Name;
    bool SocketCreated;
    int ConnectError;
    int Expected;
};

class OpenFailure : public ComponentTest, public ::testing::WithParamInterface<OpenFailureCase> {};

// Both failures happen while the lookup result is being handled. The lookup must already count as
// finished, and a single event carries the error code in decimal behind kError.
TEST_P(OpenFailure, ReportsOneErrorWithTheCodeAndEndsIdle) {
    Layer.SocketCanBeCreated = GetParam().SocketCreated;
    Layer.ConnectError = GetParam().ConnectError;
    StartLookup();
    Layer.CompleteLookup(0);
    EXPECT_EQ(Events, std::vector<std::string>{"Error|" + kError + std::to_string(GetParam().Expected)});
    EXPECT_EQ(Pop->Socket(), 0u);
    EXPECT_EQ(Pop->State(), psIdle);
    EXPECT_FALSE(Pop->LookupPending());
    EXPECT_EQ(Layer.OpenSocketCount(), 0u) << "a socket whose connect failed is closed";
}

// The first row never gets as far as connecting. Its ConnectError is just EINPROGRESS, the usual
// answer of a non-blocking connect, and the reported code is EMFILE. The second row has a socket
// that must be closed again.
INSTANTIATE_TEST_SUITE_P(Cases, OpenFailure,
                         ::testing::Values(OpenFailureCase{"SocketCannotBeCreated", false, EINPROGRESS, EMFILE},
                                           OpenFailureCase{"ConnectFailsAtOnce", true, ENETUNREACH, ENETUNREACH}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A connect may succeed at once and return 0 instead of EINPROGRESS. Both ways lead through the
// same notification to psGreeting, and the immediate success is not reported as an error or an
// event.
TEST_F(Connection, ConnectImmediatelyMadeStillWaitsForItsNotification) {
    Layer.ConnectError = 0;
    StartGreeting();
    EXPECT_EQ(Pop->State(), psGreeting);
    EXPECT_TRUE(Events.empty());
}

// Here the attempt starts normally and fails later through its notification. The result has to
// match an immediate failure: one error with the code, the socket closed and no greeting timer.
TEST_F(Connection, ConnectAttemptEndingInErrorClosesAndReportsAtOnce) {
    StartLookup();
    Layer.CompleteLookup(0);
    const auto socket = Pop->Socket();
    Layer.CompleteConnect(ECONNREFUSED);
    EXPECT_EQ(Events, std::vector<std::string>{"Error|" + kError + std::to_string(ECONNREFUSED)});
    EXPECT_FALSE(Layer.SocketOpen(socket));
    EXPECT_EQ(Pop->State(), psIdle);
    EXPECT_FALSE(Layer.TimerRunning(TIMER_GREETING));
}

TEST_F(Connection, GreetingTimeLimitClosesTheSocketBeforeReporting) {
    Pop->SetTimeoutConnect(250);
    StartGreeting();
    EXPECT_EQ(Layer.TimerInterval(TIMER_GREETING), 250);
    // The number is saved because Pop->Socket() goes back to 0 on closing and could no longer be
    // used to ask the layer about this socket.
    const auto socket = Pop->Socket();
    Reaction = [&](const std::string&) {
        EXPECT_FALSE(Layer.SocketOpen(socket));
        EXPECT_EQ(Pop->State(), psIdle);
    };
    ASSERT_TRUE(Layer.ExpireTimer(TIMER_GREETING));
    EXPECT_EQ(Events, std::vector<std::string>{"TimeoutConnect"});
    EXPECT_FALSE(Layer.TimerRunning(TIMER_GREETING));
}

// Until the greeting line is complete its time limit keeps running: a server
// that sends nothing, or half a line, and then falls silent is timed out.
TEST_F(Connection, IncompleteGreetingIsStillTimedOut) {
    // A greeting needs its full "\r\n"; "+OK ready\r" is still open. Neither an empty read nor
    // partial data may stop or satisfy the time limit. Each pass can start again with
    // StartGreeting(), since the time-out before it has closed the socket.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"empty read", [this] { Layer.EmptyRead(); }},
        {"half a line", [this] { Layer.Arrive("+OK rea"); }},
        {"line without its LF", [this] { Layer.Arrive("+OK ready\r"); }},
    };
    for (const auto& [name, arrive] : cases) {
        SCOPED_TRACE(name);
        StartGreeting();
        ClearEvents();
        arrive();
        EXPECT_TRUE(Events.empty());
        EXPECT_EQ(Pop->State(), psGreeting);
        ASSERT_TRUE(Layer.ExpireTimer(TIMER_GREETING));
        EXPECT_EQ(Events, std::vector<std::string>{"TimeoutConnect"});
        EXPECT_EQ(Pop->Socket(), 0u);
    }
}

TEST_F(Connection, CompleteGreetingStopsItsTimeLimitBeforeItsEvent) {
    StartGreeting();
    // Checked inside the handler, because a check after the read could not tell a timer stopped
    // before the event from one stopped after it.
    Reaction = [this](const std::string&) { EXPECT_FALSE(Layer.TimerRunning(TIMER_GREETING)); };
    Layer.ArriveInChunks({"+OK re", "ady\r\n"});
    EXPECT_EQ(Events, std::vector<std::string>{"Connecting|127.0.0.1|+OK ready|1"});
    EXPECT_FALSE(Layer.TimerRunning(TIMER_GREETING));
}

// If the unsolicited line were kept, it would stand in front of the STAT answer, and the event
// would carry both or take the wrong line as the reply.
TEST_F(Connection, DataReadWhileIdleIsDropped) {
    Connected();
    Layer.Arrive("+OK unsolicited\r\n");
    EXPECT_TRUE(Events.empty());
    Pop->Stat();
    Layer.Arrive("+OK 1 10\r\n");
    EXPECT_EQ(Events, std::vector<std::string>{"Stat|+OK 1 10|1|1|10"});
}

// The explicit lengths are needed because a string built from a literal ends at the first NUL. The
// first reply has 5 + 1 + 1 + 2 = 9 bytes; its event has 5 for "User|", 7 for the answer and 2 for
// "|1", which makes 14.
TEST_F(Connection, ZeroBytesAreDataNotTheEndOfTheText) {
    Connected();
    Pop->User("demo");
    Layer.Arrive(std::string("+OK a\0b\r\n", 9));
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0], std::string("User|+OK a\0b|1", 14));
    ClearEvents();
    Pop->Retr(1);
    // A zero byte at the front must not make the read look empty. It becomes the first byte of the
    // reply, so the text does not start with "+OK" and the flag is 0.
    Layer.Arrive(std::string("\0", 1));  // a read that begins with a zero byte
    Layer.Arrive(std::string("\r\n.\r\n"));
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0], std::string("Retr|\0\r\n.\r\n|0", 13));
}

TEST_F(Connection, LargeReplyIsReadInChunksOfAtMost8192) {
    Connected();
    Pop->Retr(1);
    // The reply has 5 + 20000 + 5 = 20010 bytes. Two reads take 16384 and the third the remaining
    // 3626. RecvSizes shows 8192 for that one too, so it holds the sizes asked for, not the sizes
    // received.
    const std::string body = "+OK\r\n" + std::string(20000, 'x') + "\r\n.\r\n";
    Layer.RecvSizes.clear();
    Layer.Arrive(body);
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0], "Retr|" + body + "|1");
    EXPECT_EQ(Layer.RecvSizes, (std::vector<int>{8192, 8192, 8192}));
}

TEST_F(Connection, SendThatWouldBlockDropsTheCommandQuietly) {
    Connected();
    // Set after Connected(), whose CAPA still has to go out. A full send buffer is not reported as
    // an error: the session returns to psIdle, so no reply is awaited for a command that was not
    // sent.
    Layer.SendError = EWOULDBLOCK;
    Pop->Stat();
    EXPECT_EQ(Pop->State(), psIdle);
    EXPECT_TRUE(Events.empty());
}

// Unlike EWOULDBLOCK, other codes are reported, here EPIPE in decimal behind kError.
TEST_F(Connection, SendFailureReportsTheCode) {
    Connected();
    Layer.SendError = EPIPE;
    Pop->Stat();
    EXPECT_EQ(Pop->State(), psIdle);
    EXPECT_EQ(Events, std::vector<std::string>{"Error|" + kError + std::to_string(EPIPE)});
}

// During the lookup there is no socket yet, so QUIT fails like any other send and gives Error.
// Once the connect attempt has a socket, QUIT ends the session with Disconnecing instead, as
// EndingWhileConnectingClosesTheAttempt shows.
TEST_F(Connection, SendWithoutASocketReportsAnError) {
    Pop->SetIsConnect(true);
    Pop->SetHostName("mail.test");
    Pop->Connect();  // still resolving
    Pop->Quit();
    EXPECT_EQ(Events, std::vector<std::string>{"Error|" + kError + std::to_string(ENOTSOCK)});
}

// The reply is delivered as a normal User event before the close is reported. The close is an
// error even between commands; only while QUIT is awaited does it count as the expected end.
TEST_F(Connection, PeerCloseClosesOurSideAndSaysSoAfterPendingData) {
    Connected();
    Pop->User("demo");
    const auto socket = Pop->Socket();
    Layer.Arrive("+OK\r\n");
    Layer.PeerClose();
    EXPECT_EQ(Events, (std::vector<std::string>{"User|+OK|1", "Error|" + kPeerClosed}));
    EXPECT_FALSE(Layer.SocketOpen(socket));
    EXPECT_EQ(Pop->Socket(), 0u);
    EXPECT_EQ(Pop->State(), psIdle);
}

// If the timer survived the close, the same greeting would be reported again as TimeoutConnect.
TEST_F(Connection, PeerCloseDuringTheGreetingStopsItsTimeLimit) {
    StartGreeting();
    Layer.PeerClose();
    EXPECT_EQ(Events, std::vector<std::string>{"Error|" + kPeerClosed});
    EXPECT_FALSE(Layer.TimerRunning(TIMER_GREETING));
}

TEST_F(Connection, PeerCloseWhileQuittingIsQuiet) {
    Connected();
    Pop->Quit();
    const auto socket = Pop->Socket();
    Layer.PeerClose();
    // No error: the session ends as asked, without an answer to QUIT.
    EXPECT_EQ(Events, std::vector<std::string>{"Disconnecing|"});
    EXPECT_FALSE(Layer.SocketOpen(socket));
    EXPECT_EQ(Pop->State(), psIdle);
}

// Disconnect() itself fires no event, unlike switching off. The notification that comes afterwards
// belongs to a socket that has been given up and must not be reported as a close by the server.
TEST_F(Connection, PeerCloseAfterOurCloseIsIgnored) {
    Connected();
    Pop->Disconnect();
    Layer.PeerClose();
    EXPECT_TRUE(Events.empty());
}

TEST_F(Connection, DisconnectDuringLookupLeavesNothingToFireLater) {
    StartLookup();
    Pop->Disconnect();
    EXPECT_FALSE(Layer.LookupOutstanding());
    EXPECT_FALSE(Layer.TimerRunning(TIMER_LOOKUP));
    EXPECT_FALSE(Pop->LookupPending());
    // False means that there was no timer left to expire, so no late Timeout can come from this
    // lookup.
    EXPECT_FALSE(Layer.ExpireTimer(TIMER_LOOKUP));
    EXPECT_TRUE(Events.empty());
}

TEST_F(Connection, DisconnectDuringGreetingClosesAndStopsItsTimeLimit) {
    StartGreeting();
    const auto socket = Pop->Socket();
    Pop->Disconnect();
    EXPECT_FALSE(Layer.SocketOpen(socket));
    EXPECT_FALSE(Layer.TimerRunning(TIMER_GREETING));
    EXPECT_EQ(Pop->State(), psIdle);
    EXPECT_TRUE(Events.empty());
}

TEST_F(Connection, DisconnectWithNothingOpenDoesNothing) {
    // Creating the component has already logged calls, so only those from here on are examined.
    // Stopping timers that are not running is allowed; a close or a send would fail the test.
    const auto calls = Layer.Calls.size();
    Pop->Disconnect();
    for (std::size_t i = calls; i < Layer.Calls.size(); ++i) {
        EXPECT_EQ(Layer.Calls[i].rfind("KillTimer", 0), 0u) << Layer.Calls[i];
    }
    EXPECT_TRUE(Events.empty());
}

// Connect() on a running session first drops it without an event, then starts a new lookup for the
// stored host name. Without that step the old socket and its greeting timer would live on beside
// the new attempt.
TEST_F(Connection, SecondConnectEndsTheFirstSessionFirst) {
    StartGreeting();
    const auto first = Pop->Socket();
    Pop->Connect();
    EXPECT_FALSE(Layer.SocketOpen(first));
    EXPECT_FALSE(Layer.TimerRunning(TIMER_GREETING));
    EXPECT_TRUE(Layer.LookupOutstanding());
    EXPECT_TRUE(Events.empty());
}

// The session switch in each phase.
TEST_F(Connection, SwitchingOnChangesNothingElse) {
    StartGreeting();
    const auto calls = Layer.Calls.size();
    Pop->SetIsConnect(true);
    // Comparing the number of calls shows that the layer is not touched at all: repeating the
    // switch-on does not restart the timer or the connection.
    EXPECT_EQ(Layer.Calls.size(), calls);
    EXPECT_TRUE(Events.empty());
    EXPECT_EQ(Pop->State(), psGreeting);
}

// The component starts switched off, so this call changes nothing, and the event is fired all the
// same. Handlers must not take Disconnecing as proof that a connection existed.
TEST_F(Connection, SwitchingOffWhenIdleOnlyFiresTheEvent) {
    Pop->SetIsConnect(false);
    EXPECT_EQ(Events, std::vector<std::string>{"Disconnecing|"});
}

TEST_F(Connection, SwitchingOffDuringLookupCancelsIt) {
    StartLookup();
    Pop->SetIsConnect(false);
    EXPECT_FALSE(Layer.LookupOutstanding());
    EXPECT_FALSE(Layer.TimerRunning(TIMER_LOOKUP));
    EXPECT_FALSE(Pop->LookupPending());
    EXPECT_EQ(Events, std::vector<std::string>{"Disconnecing|"});
}

// A session ended while its connection is still being made: the attempt
// belongs to it, and QUIT could not even go out. The socket closes at once,
// nothing is sent and no time limit is left to report later.
TEST_F(Connection, EndingWhileConnectingClosesTheAttempt) {
    const std::vector<std::pair<const char*, std::function<void()>>> ends = {
        {"switched off", [this] { Pop->SetIsConnect(false); }},
        {"QUIT", [this] { Pop->Quit(); }},
    };
    for (const auto& [name, end] : ends) {
        SCOPED_TRACE(name);
        // StartLookup() also switches the component on again, which the second pass needs after
        // the first has switched it off.
        StartLookup();
        // The connect attempt is deliberately not completed: a socket exists, but the state is
        // still psIdle. The state alone would look like a session between commands, where
        // switching off keeps the connection.
        Layer.CompleteLookup(0);
        const auto socket = Pop->Socket();
        ASSERT_TRUE(Layer.SocketOpen(socket));
        ClearEvents();
        Layer.Sends.clear();
        end();
        EXPECT_TRUE(Layer.Sends.empty());
        EXPECT_FALSE(Layer.SocketOpen(socket));
        EXPECT_EQ(Pop->Socket(), 0);
        EXPECT_EQ(Pop->State(), psIdle);
        EXPECT_FALSE(Layer.TimerRunning(TIMER_QUIT));
        EXPECT_FALSE(Layer.TimerRunning(TIMER_GREETING));
        EXPECT_EQ(Events, std::vector<std::string>{"Disconnecing|"});
    }
}

TEST_F(Connection, SwitchingOffDuringGreetingClosesAndStopsItsTimeLimit) {
    StartGreeting();
    const auto socket = Pop->Socket();
    // When switching off, the socket is closed before the event. With an answered QUIT it is the
    // other way round, and the handler still finds it open.
    Reaction = [&](const std::string&) { EXPECT_FALSE(Layer.SocketOpen(socket)); };
    Pop->SetIsConnect(false);
    EXPECT_FALSE(Layer.TimerRunning(TIMER_GREETING));
    EXPECT_EQ(Pop->State(), psIdle);
    EXPECT_EQ(Events, std::vector<std::string>{"Disconnecing|"});
}

// The pending STAT decides the outcome: its answer can no longer be used, so the connection is
// closed. The next test has the same start without a pending command and keeps it.
TEST_F(Connection, SwitchingOffWhileAReplyIsAwaitedClosesTheConnection) {
    Connected();
    Pop->Stat();
    const auto socket = Pop->Socket();
    Pop->SetIsConnect(false);
    EXPECT_FALSE(Layer.SocketOpen(socket));
    EXPECT_EQ(Pop->State(), psIdle);
    EXPECT_EQ(Events, std::vector<std::string>{"Disconnecing|"});
}

// Switching off in psIdle fires the event but leaves the socket to the server or to a later
// Disconnect(). Further commands are blocked by the switch, as the switched-off test of the
// commands shows.
TEST_F(Connection, SwitchingOffBetweenCommandsKeepsTheConnection) {
    Connected();
    const auto socket = Pop->Socket();
    Pop->SetIsConnect(false);
    EXPECT_TRUE(Layer.SocketOpen(socket));
    EXPECT_EQ(Events, std::vector<std::string>{"Disconnecing|"});
}

// The throwing handler replaces the recording one, so Events holds only the STAT entry. The state
// must already be psIdle when the handler throws; otherwise the session would stay in psUser.
TEST_F(Connection, ExceptionFromAHandlerIsSwallowedAndTheNextReadIsHandled) {
    Connected();
    Pop->OnUserRecv = [](TKrPop3List*, std::string, bool) { throw std::runtime_error("handler failed"); };
    Pop->User("demo");
    EXPECT_NO_THROW(Layer.Arrive("+OK\r\n"));
    EXPECT_EQ(Pop->State(), psIdle);
    Pop->Stat();
    Layer.Arrive("+OK 0 0\r\n");
    EXPECT_EQ(Events, std::vector<std::string>{"Stat|+OK 0 0|1|0|0"});
}

// The same holds for events fired from a timer. The socket is 0 afterwards because the connection
// is torn down before the handler runs, so the exception cannot interrupt the closing.
TEST_F(Connection, ExceptionFromATimeLimitHandlerDoesNotEscape) {
    Pop->OnTimeoutConnect = [](TKrPop3List*) { throw std::runtime_error("handler failed"); };
    StartGreeting();
    EXPECT_NO_THROW(Layer.ExpireTimer(TIMER_GREETING));
    EXPECT_EQ(Pop->Socket(), 0u);
}

}  // namespace
