// The time limits of an established session, against the scripted layer:
// the server's silence while a reply is awaited, and the end of a session
// with QUIT whatever the server does after it.

#include <algorithm>
#include <cerrno>

#include "ComponentFixture.h"

namespace {

using SessionEnd = ComponentTest;

// ---- silence while a reply is awaited

TEST_F(SessionEnd, EveryAwaitedReplyRunsTheSilenceLimit) {
    Connected();
    EXPECT_FALSE(Layer.TimerRunning(TIMER_REPLY)) << "nothing is awaited between commands";
    const std::vector<std::pair<const char*, std::function<void()>>> commands = {
        {"USER", [this] { Pop->User("demo"); }}, {"PASS", [this] { Pop->Pass("x"); }},
        {"STAT", [this] { Pop->Stat(); }},       {"LIST", [this] { Pop->List(1); }},
        {"TOP", [this] { Pop->Top(1); }},        {"RETR", [this] { Pop->Retr(1); }},
        {"DELE", [this] { Pop->Dele(1); }},
    };
    for (const auto& [name, send] : commands) {
        SCOPED_TRACE(name);
        send();
        EXPECT_EQ(Layer.TimerInterval(TIMER_REPLY), DEFAULT_TIMEOUT_REPLY);
        Layer.Arrive("-ERR no\r\n");
        EXPECT_FALSE(Layer.TimerRunning(TIMER_REPLY)) << "stopped once the reply is complete";
    }
}

// While the user decides on logging in in clear nothing is asked of the
// server, so its silence ends nothing, however long the user takes; the
// login goes out with its limit once allowed.
TEST_F(SessionEnd, NoSilenceLimitWhileTheUserDecidesOnPlainText) {
    Pop->SetAskBeforePlainText(true);
    StartGreeting();
    Layer.Arrive("+OK ready\r\n");
    Layer.Arrive("-ERR unknown command\r\n");
    ASSERT_EQ(Pop->State(), psPlainConsent);
    EXPECT_FALSE(Layer.TimerRunning(TIMER_REPLY));
    Pop->User("demo");  // held until the answer
    EXPECT_FALSE(Layer.TimerRunning(TIMER_REPLY));
    Pop->AllowPlainText();
    EXPECT_EQ(Pop->State(), psUser);
    EXPECT_EQ(Layer.TimerInterval(TIMER_REPLY), DEFAULT_TIMEOUT_REPLY);
}

// The limit is on silence, not on the whole reply: every read that brings
// bytes starts it again.
TEST_F(SessionEnd, EveryReadStartsTheSilenceLimitAgain) {
    Connected();
    Pop->SetTimeoutReply(1000);
    Pop->Retr(1);
    for (int part = 0; part < 3; ++part) {
        Layer.Calls.clear();
        Layer.Arrive("+OK part\r\n" + std::string(100, 'x') + "\r\n");
        EXPECT_TRUE(Layer.HasCall("SetTimer 3 1000")) << part;
    }
    Layer.Arrive(".\r\n");
    EXPECT_FALSE(Layer.TimerRunning(TIMER_REPLY));
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0].rfind("Retr|+OK part", 0), 0u);
}

TEST_F(SessionEnd, SilenceMidReplyEndsTheSessionWithItsOwnEvent) {
    const std::vector<std::pair<const char*, std::function<void()>>> stops = {
        {"mid listing", [this] { Pop->Top(1); Layer.Arrive("+OK\r\nSubject: a\r\n"); }},
        {"mid RETR", [this] { Pop->Retr(1); Layer.Arrive("+OK\r\nline\r\n"); }},
        {"before any byte of STAT", [this] { Pop->Stat(); }},
        {"mid CAPA", [this] {
             Pop->Disconnect();
             StartGreeting();
             Layer.Arrive("+OK ready\r\n");
             Layer.Arrive("+OK\r\nUSER\r\n");
             ClearEvents();
         }},
    };
    for (const auto& [name, stop] : stops) {
        SCOPED_TRACE(name);
        Connected();
        stop();
        const auto socket = Pop->Socket();
        ASSERT_TRUE(Layer.ExpireTimer(TIMER_REPLY));
        EXPECT_EQ(Events, std::vector<std::string>{"TimeoutReply"});
        EXPECT_FALSE(Layer.SocketOpen(socket));
        EXPECT_EQ(Pop->Socket(), 0u);
        EXPECT_EQ(Pop->State(), psIdle);
        EXPECT_EQ(Pop->Outstanding(), 0u);
        ClearEvents();
    }
}

// ---- the end of a session

TEST_F(SessionEnd, QuitGoesOutAtOnceAndDropsTheRepliesStillOwed) {
    for (const bool pipelined : {false, true}) {
        SCOPED_TRACE(pipelined ? "pipelined" : "one command at a time");
        if (pipelined) {
            Session("+OK\r\nPIPELINING\r\n.\r\n");
            Pop->Top(1);
            Pop->List(1);
        } else {
            Connected();
            Pop->Top(1);
        }
        Layer.Arrive("+OK\r\nSubject: s1\r\n");
        Pop->Quit();
        EXPECT_EQ(Layer.AllSent(), pipelined ? "TOP 1 1\r\nLIST 1\r\nQUIT\r\n" : "TOP 1 1\r\nQUIT\r\n");
        EXPECT_TRUE(Pop->Quitting());
        EXPECT_EQ(Layer.TimerInterval(TIMER_QUIT), DEFAULT_TIMEOUT_QUIT);
        const auto socket = Pop->Socket();
        Layer.Arrive(std::string("\r\nbody\r\n.\r\n") + (pipelined ? "+OK 1 120\r\n" : "") + "+OK bye\r\n");
        EXPECT_EQ(Events, std::vector<std::string>{"Disconnecing|+OK bye"});
        EXPECT_FALSE(Layer.SocketOpen(socket));
        EXPECT_FALSE(Layer.TimerRunning(TIMER_QUIT));
        EXPECT_FALSE(Layer.TimerRunning(TIMER_REPLY));
        EXPECT_FALSE(Pop->Quitting());
        ClearEvents();
        Layer.Sends.clear();
    }
}

// Whatever the server does once QUIT is out, the session ends within the
// limit, reported as its end and never as an error.
TEST_F(SessionEnd, QuitEndsTheSessionWhateverTheServerDoes) {
    const std::vector<std::pair<const char*, std::function<void()>>> servers = {
        {"never answers", [this] { EXPECT_TRUE(Layer.ExpireTimer(TIMER_QUIT)); }},
        {"keeps sending the owed reply", [this] {
             Layer.Arrive("more body\r\n");
             EXPECT_TRUE(Layer.ExpireTimer(TIMER_QUIT));
         }},
        {"falls silent", [this] { EXPECT_TRUE(Layer.ExpireTimer(TIMER_REPLY)); }},
        {"hangs up", [this] { Layer.PeerClose(); }},
        {"resets", [this] { Layer.PeerClose(ECONNRESET); }},
    };
    for (const auto& [name, server] : servers) {
        SCOPED_TRACE(name);
        Connected();
        Pop->Retr(1);
        Layer.Arrive("+OK\r\nline\r\n");
        Pop->Quit();
        const auto socket = Pop->Socket();
        server();
        EXPECT_EQ(Events, std::vector<std::string>{"Disconnecing|"});
        EXPECT_FALSE(Layer.SocketOpen(socket));
        EXPECT_FALSE(Layer.TimerRunning(TIMER_QUIT));
        EXPECT_FALSE(Layer.TimerRunning(TIMER_REPLY));
        ClearEvents();
    }
}

// Once QUIT is out, the wait for its answer is bounded by the server's
// silence, not by the time since QUIT: every read of an owed reply starts it
// again, so a large reply on a slow link is read to its end and QUIT's
// answer (which makes the deletions final) still comes.
TEST_F(SessionEnd, RepliesStillArrivingKeepTheEndOpen) {
    Connected();
    Pop->Retr(1);
    Layer.Arrive("+OK\r\nline\r\n");
    Pop->Quit();
    for (int chunk = 0; chunk < 3; ++chunk) {
        Layer.Calls.clear();
        Layer.Arrive("more body\r\n");
        const std::string restart = "SetTimer " + std::to_string(TIMER_QUIT) + " " + std::to_string(DEFAULT_TIMEOUT_QUIT);
        EXPECT_NE(std::find(Layer.Calls.begin(), Layer.Calls.end(), restart), Layer.Calls.end());
        EXPECT_TRUE(Pop->Quitting());
    }
    Layer.Arrive(".\r\n+OK bye\r\n");
    EXPECT_EQ(Events, std::vector<std::string>{"Disconnecing|+OK bye"});
    EXPECT_FALSE(Layer.TimerRunning(TIMER_QUIT));
}

// A QUIT the socket does not take at once still ends the session in time;
// one whose send fails outright is reported as the failure it is.
TEST_F(SessionEnd, QuitThatCannotGoOut) {
    for (const int error : {EWOULDBLOCK, EPIPE}) {
        SCOPED_TRACE(error);
        Connected();
        Pop->Top(1);
        Layer.SendError = error;
        Pop->Quit();
        Layer.SendError = 0;
        EXPECT_EQ(Pop->State(), psIdle);
        EXPECT_EQ(Pop->Outstanding(), 0u);
        if (error == EWOULDBLOCK) {
            EXPECT_TRUE(Events.empty());
            EXPECT_TRUE(Pop->Quitting());
            ASSERT_TRUE(Layer.ExpireTimer(TIMER_QUIT));
            EXPECT_EQ(Events, std::vector<std::string>{"Disconnecing|"});
            EXPECT_EQ(Pop->Socket(), 0u);
        } else {
            EXPECT_EQ(Events, std::vector<std::string>{"Error|\xCE\xF8\xE8\xE1\xEA\xE0: " + std::to_string(EPIPE)});
            EXPECT_FALSE(Pop->Quitting());
            Pop->Disconnect();
        }
        ClearEvents();
    }
}

TEST_F(SessionEnd, NothingGoesOutAfterQuit) {
    Connected();
    Pop->Top(1);
    Pop->Quit();
    Layer.Sends.clear();
    Pop->List(1);
    Pop->Retr(2);
    Pop->Quit();
    EXPECT_TRUE(Layer.Sends.empty());
    Layer.Arrive("+OK\r\n\r\n.\r\n+OK bye\r\n");
    EXPECT_EQ(Events, std::vector<std::string>{"Disconnecing|+OK bye"});
}

}  // namespace
