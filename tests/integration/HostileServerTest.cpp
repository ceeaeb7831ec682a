// The component on the real socket layer against servers that send without
// end: every reply has a bound, and a reply that outgrows it ends the session
// at once with one error that names the reply and the bound. Each server
// here would send far more than memory holds (it repeats its piece billions
// of times), so a row whose bound is missing runs into its time limit
// instead of ending with its reason.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <string>

#include "EventLoop.h"
#include "ScriptedServer.h"
#include "SessionRecorder.h"

using testsupport::ScriptedServer;

namespace {

// More than any bound: a server that never stops, as far as the client can tell.
constexpr std::uint64_t kEndless = std::uint64_t{1} << 40;
// Long enough for a client that reads without bound to show it, short
// enough for a suite.
constexpr int kRowLimitMs = 30000;

// The reason the component gives, in Windows-1251: "Ответ сервера на <Command>
// длиннее предела (<Bound> байт); соединение закрыто", or for the greeting
// "Приветствие сервера длиннее ...".
std::string Breach(const std::string& Command, std::size_t Bound) {
    const std::string head = Command.empty()
                                 ? "\xCF\xF0\xE8\xE2\xE5\xF2\xF1\xF2\xE2\xE8\xE5 \xF1\xE5\xF0\xE2\xE5\xF0\xE0"
                                 : "\xCE\xF2\xE2\xE5\xF2 \xF1\xE5\xF0\xE2\xE5\xF0\xE0 \xED\xE0 " + Command;
    return head + " \xE4\xEB\xE8\xED\xED\xE5\xE5 \xEF\xF0\xE5\xE4\xE5\xEB\xE0 (" + std::to_string(Bound) +
           " \xE1\xE0\xE9\xF2); \xF1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xE5 \xE7\xE0\xEA\xF0\xFB\xF2\xEE";
}

struct HostileCase {
    const char* Name;
    // The script up to the reply that never ends.
    std::function<void(ScriptedServer&)> Script;
    // What the client sends from which event (empty prefix: nothing).
    std::function<void(Session&)> Drive;
    std::string Reason;
};

void PlainLogin(ScriptedServer& Server) {
    Server.Send("+OK ready\r\n").Expect("CAPA").Send("-ERR\r\n");
    Server.Expect("USER demo").Send("+OK\r\n").Expect("PASS secret").Send("+OK in\r\n");
}

class Hostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, EndsTheSessionWithTheNamedBound) {
    const HostileCase& c = GetParam();
    ScriptedServer server;
    c.Script(server);
    server.Start();

    Session s;
    c.Drive(s);
    s.Start("127.0.0.1", server.Port());
    ASSERT_TRUE(WaitUntil([&] { return s.Has("Error|") || s.Has("Disconnecing"); }, kRowLimitMs))
        << "no end after " << kRowLimitMs << " ms; the reply held " << s.Pop.Reply().size() << " bytes";
    ASSERT_FALSE(s.Events.empty());
    EXPECT_EQ(s.Events.back(), "Error|" + c.Reason);
    EXPECT_EQ(s.Pop.LimitBreach(), c.Reason);
    // The connection is closed and nothing of the reply is kept.
    EXPECT_EQ(s.Pop.Socket(), 0u);
    EXPECT_EQ(s.Pop.State(), psIdle);
    EXPECT_TRUE(s.Pop.Reply().empty());
    // Nothing more is reported once the session has ended.
    const std::size_t events = s.Events.size();
    RunEventsFor(300);
    EXPECT_EQ(s.Events.size(), events) << ::testing::PrintToString(s.Events.back());
    server.Stop();
}

// Each bound, named after the reply it holds.
const std::size_t kUidlBoundForTwo = MIN_UIDL_REPLY + 2 * UIDL_BYTES_PER_MESSAGE;
const std::size_t kRetrBoundFor1000 = 2 * 1000 + RETR_SLACK;

INSTANTIATE_TEST_SUITE_P(
    Rows, Hostile,
    ::testing::Values(
        HostileCase{"EndlessCapa",
                    [](ScriptedServer& S) {
                        S.Send("+OK ready\r\n").Expect("CAPA").Send("+OK\r\n").Repeat("X-LONG-CAPABILITY 1\r\n", kEndless);
                    },
                    [](Session&) {}, Breach("CAPA", MAX_CAPA_REPLY)},
        HostileCase{"EndlessUidl",
                    [](ScriptedServer& S) {
                        PlainLogin(S);
                        S.Expect("STAT").Send("+OK 2 300\r\n").Expect("UIDL").Send("+OK\r\n").Repeat(
                            "1 0123456789abcdef0123456789abcdef\r\n", kEndless);
                    },
                    [](Session& s) {
                        s.LogIn("demo", "secret");
                        s.When("Pass|", [&s] { s.Pop.Stat(); });
                        s.When("Stat|", [&s] { s.Pop.Uidl(); });
                    },
                    Breach("UIDL", kUidlBoundForTwo)},
        HostileCase{"GreetingOf100MegabytesWithoutLineEnd",
                    [](ScriptedServer& S) { S.Send("+OK ").Repeat(std::string(1024, 'x'), 100 * 1024); },
                    [](Session&) {}, Breach("", MAX_STATUS_LINE)},
        HostileCase{"EndlessTop",
                    [](ScriptedServer& S) {
                        PlainLogin(S);
                        S.Expect("TOP 1 1").Send("+OK\r\nSubject: x\r\n").Repeat("Received: by relay.example.org\r\n",
                                                                                 kEndless);
                    },
                    [](Session& s) {
                        s.LogIn("demo", "secret");
                        s.When("Pass|", [&s] { s.Pop.Top(1); });
                    },
                    Breach("TOP", MAX_TOP_REPLY)},
        HostileCase{"RetrFarLargerThanList",
                    [](ScriptedServer& S) {
                        PlainLogin(S);
                        S.Expect("LIST 1").Send("+OK 1 1000\r\n").Expect("RETR 1").Send("+OK\r\n").Repeat(
                            std::string(78, 'm') + "\r\n", 100 * 1024 * 1024 / 80);
                    },
                    [](Session& s) {
                        s.LogIn("demo", "secret");
                        s.When("Pass|", [&s] { s.Pop.List(1); });
                        s.When("List|", [&s] { s.Pop.Retr(1); });
                    },
                    Breach("RETR", kRetrBoundFor1000)},
        HostileCase{"EndlessNegativeStatus",
                    [](ScriptedServer& S) {
                        PlainLogin(S);
                        S.Expect("RETR 1").Send("-ERR ").Repeat("no such message ", kEndless);
                    },
                    [](Session& s) {
                        s.LogIn("demo", "secret");
                        s.When("Pass|", [&s] { s.Pop.Retr(1); });
                    },
                    Breach("RETR", MAX_STATUS_LINE)}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Bounds that a working server never meets: a UIDL for a million messages
// fits, and a RETR may be twice what LIST said, and more.
TEST(HostileBounds, LeaveRoomForWorkingServers) {
    EXPECT_GE(MAX_STATUS_LINE, 512u);  // RFC 1939's longest reply line
    EXPECT_GE(MIN_UIDL_REPLY + std::size_t{MAX_UIDL_MESSAGES} * UIDL_BYTES_PER_MESSAGE,
              std::size_t{MAX_UIDL_MESSAGES} * (7 + 1 + 70 + 2) + 5);
    EXPECT_LT(MAX_TOP_REPLY, std::size_t{300} << 20);
    EXPECT_GE(MAX_RETR_REPLY, std::size_t{1} << 30);
}

// A RETR that is as long as its bound allows still arrives whole.
TEST(HostileBounds, RetrUpToItsBoundArrives) {
    const std::string body(2 * 1000 + RETR_SLACK - 10, 'b');
    const std::string reply = "+OK\r\n" + body.substr(0, body.size() - 5) + "\r\n.\r\n";
    ScriptedServer server;
    PlainLogin(server);
    server.Expect("LIST 1").Send("+OK 1 1000\r\n").Expect("RETR 1").Send(reply).Expect("QUIT").Send("+OK\r\n");
    server.Start();
    Session s;
    s.LogIn("demo", "secret");
    s.When("Pass|", [&s] { s.Pop.List(1); });
    s.When("List|", [&s] { s.Pop.Retr(1); });
    s.When("Retr|", [&s] { s.Pop.Quit(); });
    s.Start("127.0.0.1", server.Port());
    ASSERT_TRUE(WaitUntil([&] { return s.Has("Disconnecing") || s.Has("Error|"); }, 10000));
    EXPECT_FALSE(s.Has("Error|"));
    EXPECT_TRUE(s.Has("Retr|" + reply + "|1"));
    EXPECT_TRUE(s.Pop.LimitBreach().empty());
}

}  // namespace
