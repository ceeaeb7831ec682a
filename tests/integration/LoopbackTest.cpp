// The component on the real socket layer against a scripted server on
// 127.0.0.1: chunked replies, large replies, refused and silent ports, and a
// server that hangs up.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cerrno>

#include "EventLoop.h"
#include "ScriptedServer.h"
#include "SessionRecorder.h"

using testsupport::ScriptedServer;

namespace {

// Kept as escaped single bytes, so the comparison does not depend on the encoding the compiler
// assumes for the source file.
const std::string kError = "\xCE\xF8\xE8\xE1\xEA\xE0: ";  // "Ошибка: "
// Expected directly after "Error|", without the kError prefix that a numeric socket error carries.
const std::string kPeerClosed = "\xD1\xE5\xF0\xE2\xE5\xF0 \xE7\xE0\xEA\xF0\xFB\xEB \xF1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xE5";

// The greeting, the USER reply and the STAT reply each arrive in two pieces 80 ms apart, so an
// event raised on a partial line would show up as a wrong or extra entry in the recorded list.
TEST(Loopback, LoginChainWithRepliesSplitOverReads) {
    ScriptedServer server;
    server.Send("+O")
        .Pause(80)
        .Send("K ready\r\n")
        .Expect("CAPA")
        .Send("-ERR unknown command\r\n")
        .Expect("USER demo")
        .Send("+OK ")
        .Pause(80)
        .Send("send the password\r\n")
        .Expect("PASS secret")
        .Send("+OK logged in\r\n")
        .Expect("STAT")
        .Send("+OK 2 ")
        .Pause(80)
        .Send("320\r\n")
        .Expect("QUIT")
        .Send("+OK bye\r\n")
        .Close();
    server.Start();

    Session s;
    // The password is given with a blank on both sides while the script expects "PASS secret", so
    // the component has to trim it before sending. LogIn covers USER and PASS; the two reactions
    // added here carry the chain on to STAT and QUIT.
    s.LogIn("demo", " secret ").When("Pass|", [&] { s.Pop.Stat(); }).When("Stat|", [&] { s.Pop.Quit(); });
    s.Start("localhost", server.Port());
    ASSERT_TRUE(WaitUntil([&] { return s.Has("Disconnecing"); }, 5000)) << ::testing::PrintToString(s.Events);
    // The host is started as "localhost" but reported as the address it resolved to. User() is
    // called from the Connecting event, yet its reply comes after Capa and PlainText, because the
    // command waits until the capabilities are settled. The final 2 and 320 are the numbers parsed
    // out of "+OK 2 320".
    EXPECT_EQ(s.Events, (std::vector<std::string>{
                            "Connecting|127.0.0.1|+OK ready|1",
                            "Capa|-ERR unknown command|0",
                            "PlainText",
                            "User|+OK send the password|1",
                            "Pass|+OK logged in|1",
                            "Stat|+OK 2 320|1|2|320",
                            "Disconnecing|+OK bye",
                        }));
    EXPECT_EQ(s.Pop.Socket(), 0u);
    ASSERT_TRUE(server.WaitFinished(2000));
    EXPECT_TRUE(server.Errors().empty()) << ::testing::PrintToString(server.Errors());
    // The server's close after QUIT reaches a closed socket: nothing more.
    RunEventsFor(100);
    // Still the seven events listed above; an Error caused by the server's own close would make it
    // eight.
    EXPECT_EQ(s.Events.size(), 7u);
}

TEST(Loopback, ReplyLargerThanOneReadArrivesWholeWithItsZeroBytes) {
    std::string body;
    for (int i = 0; body.size() < 200000; ++i) body += "line " + std::to_string(i) + std::string("\0\x01", 2) + "\r\n";
    const std::string reply = "+OK message follows\r\n" + body + ".\r\n";
    ScriptedServer server;
    server.Send("+OK\r\n").Expect("CAPA").Send("-ERR\r\n").Expect("RETR 1").Send(reply).Expect("QUIT");
    server.Start();

    Session s;
    s.When("Connecting|", [&] { s.Pop.Retr(1); });
    s.Start("127.0.0.1", server.Port());
    ASSERT_TRUE(WaitUntil([&] { return s.Has("Retr"); }, 5000));
    const auto events = s.Protocol();
    // Connecting and Retr only: a reply handed over piecemeal would raise more than one Retr
    // event.
    ASSERT_EQ(events.size(), 2u);
    // The size is checked apart from the content, and the content through EXPECT_TRUE, so a
    // failure prints two numbers or a false rather than 200 KB of text. The answer is expected
    // raw, with its status line and closing dot.
    EXPECT_EQ(events[1].size(), ("Retr|" + reply + "|1").size());
    EXPECT_TRUE(events[1] == "Retr|" + reply + "|1");
    s.Pop.Quit();
    ASSERT_TRUE(server.WaitFinished(2000));
}

TEST(Loopback, RefusedPortIsReportedAtOnce) {
    Session s;
    QElapsedTimer clock;
    clock.start();
    s.Start("127.0.0.1", testsupport::RefusedPort());
    ASSERT_TRUE(WaitUntil([&] { return !s.Events.empty(); }, 3000));
    EXPECT_LT(clock.elapsed(), 2000) << "not left to the greeting time limit";
    // The system's error number follows the text in decimal, so a refused connection can be told
    // from other failures.
    EXPECT_EQ(s.Events, std::vector<std::string>{"Error|" + kError + std::to_string(ECONNREFUSED)});
    EXPECT_EQ(s.Pop.Socket(), 0u);
    EXPECT_EQ(s.Pop.State(), psIdle);
}

TEST(Loopback, SilentServerRunsOutTheGreetingTimeLimit) {
    ScriptedServer server;  // accepts, never answers
    server.Start();
    Session s;
    // Set before Start, so that the shortened limit already holds when the connection is made.
    s.Pop.SetTimeoutConnect(300);
    QElapsedTimer clock;
    clock.start();
    s.Start("127.0.0.1", server.Port());
    ASSERT_TRUE(WaitUntil([&] { return !s.Events.empty(); }, 3000));
    EXPECT_GE(clock.elapsed(), 250);  // Qt timers may fire up to 5% early
    EXPECT_EQ(s.Events, std::vector<std::string>{"TimeoutConnect"});
    EXPECT_EQ(s.Pop.Socket(), 0u);
    // One report only.
    RunEventsFor(400);
    // The extra 400 ms are longer than the 300 ms limit, so a timer left running would have fired
    // a second time by now.
    EXPECT_EQ(s.Events.size(), 1u);
}

TEST(Loopback, ServerHangingUpIsReportedAfterItsLastReply) {
    ScriptedServer server;
    server.Send("+OK ready\r\n").Expect("CAPA").Send("-ERR\r\n").Expect("USER demo").Send("-ERR go away\r\n").Close();
    server.Start();
    Session s;
    s.When("Connecting|", [&] { s.Pop.User("demo"); });
    s.Start("127.0.0.1", server.Port());
    ASSERT_TRUE(WaitUntil([&] { return s.Has("Error"); }, 3000)) << ::testing::PrintToString(s.Events);
    // The order matters: the -ERR line arrives just ahead of the close and must be delivered as a
    // User event before the hang-up is reported.
    EXPECT_EQ(s.Protocol(), (std::vector<std::string>{"Connecting|127.0.0.1|+OK ready|1", "User|-ERR go away|0",
                                                      "Error|" + kPeerClosed}));
    EXPECT_EQ(s.Pop.Socket(), 0u);
}

TEST(Loopback, QuitAnsweredAndClosedEndsQuietly) {
    ScriptedServer server;
    server.Send("+OK ready\r\n").Expect("CAPA").Send("-ERR\r\n").Expect("QUIT").Send("+OK bye\r\n").Close();
    server.Start();
    Session s;
    // Quit is sent from PlainText, once the capabilities have been refused. The server's close
    // after its QUIT reply is then expected and must add no Error event.
    s.When("PlainText", [&] { s.Pop.Quit(); });
    s.Start("127.0.0.1", server.Port());
    ASSERT_TRUE(WaitUntil([&] { return s.Has("Disconnecing"); }, 3000));
    RunEventsFor(200);
    EXPECT_EQ(s.Protocol(), (std::vector<std::string>{"Connecting|127.0.0.1|+OK ready|1", "Disconnecing|+OK bye"}));
    ASSERT_TRUE(server.WaitFinished(2000));
    EXPECT_TRUE(server.Errors().empty()) << ::testing::PrintToString(server.Errors());
}

TEST(Loopback, DisconnectDuringTheGreetingLeavesNoLateTimeout) {
    ScriptedServer server;
    server.Start();
    Session s;
    s.Pop.SetTimeoutConnect(200);
    s.Start("127.0.0.1", server.Port());
    // Disconnect has to fall while the greeting is awaited, since that is when the time limit is
    // running. The 500 ms that follow outlast the 200 ms limit, and the list must stay empty:
    // Disconnect itself raises no event either.
    ASSERT_TRUE(WaitUntil([&] { return s.Pop.State() == psGreeting; }, 3000));
    s.Pop.Disconnect();
    RunEventsFor(500);
    EXPECT_TRUE(s.Events.empty()) << ::testing::PrintToString(s.Events);
}


// A batch larger than the socket takes while the server does not read: the
// rest goes out as the socket makes room, whole and in order.
TEST(Loopback, PipelinedBatchLargerThanTheSocketTakesGoesOutWhole) {
    // Each command is "LIST ", the number and CRLF: 7 x 100000 bytes plus 488895 digits, 1188895
    // bytes together.
    constexpr int count = 100000;  // about 1.2 MB of commands
    ScriptedServer server;
    // The pause after the capability reply is when the client sends its batch. With the server not
    // reading for 500 ms, the socket buffers fill and the rest has to wait in the component.
    server.Send("+OK ready\r\n").Expect("CAPA").Send("+OK\r\nPIPELINING\r\n.\r\n").Pause(500);
    // One Expect per command, in order, so a lost, doubled or reordered piece of the batch appears
    // in Errors().
    for (int n = 1; n <= count; ++n) server.Expect("LIST " + std::to_string(n));
    server.Send("+OK 1 10\r\n+OK 2 20\r\n");
    server.Start();

    Session s;
    s.When("PlainText", [&] {
        s.Pop.BeginBatch();
        for (int n = 1; n <= count; ++n) s.Pop.List(n);
        s.Pop.EndBatch();
    });
    s.Start("127.0.0.1", server.Port());
    ASSERT_TRUE(WaitUntil([&] { return s.Has("List|+OK 2 20"); }, 20000)) << ::testing::PrintToString(s.Events);
    EXPECT_TRUE(server.WaitFinished(2000));
    EXPECT_TRUE(server.Errors().empty()) << ::testing::PrintToString(server.Errors());
    // Only two of the 100000 commands were answered, so 99998 replies are still owed when the
    // session is dropped.
    EXPECT_EQ(s.Pop.Outstanding(), static_cast<std::size_t>(count - 2));
    EXPECT_EQ(s.Pop.ReplyNumber(), 2);
    s.Pop.Disconnect();
}

}  // namespace
