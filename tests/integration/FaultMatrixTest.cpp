// The component on the real socket layer against the scripted loopback
// server, under what a server or a network can do to a session: a whole
// session split into two writes at every byte, a server that closes, resets
// or falls silent in each state (the CAPA that follows the greeting among them), zero bytes, lines as long as their bounds and odd status
// words, a status line sent a byte at a time, and a 100 MB RETR.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <cstdio>
#include <functional>
#include <memory>

#include "EventLoop.h"
#include "ScriptedServer.h"
#include "SessionRecorder.h"

extern char** environ;

using testsupport::ScriptedServer;

namespace {

const std::string kPeerClosed = "\xD1\xE5\xF0\xE2\xE5\xF0 \xE7\xE0\xEA\xF0\xFB\xEB \xF1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xE5";
constexpr int kGreetingLimitMs = 200;
// Longer than the greeting time limit: a limit left running would report within it.
constexpr int kQuietMs = 300;

// ------------------------------------------------------------ whole session

struct Message {
    std::string Header;             // header lines, each with "\r\n"
    std::vector<std::string> Body;  // body lines without line ends
    std::string Subject, From;      // what TOP's decode finds
};

const Message kMessages[] = {
    {"From: Alice <alice@example.org>\r\nSubject: First\r\n", {"Hello one"}, "First", "Alice <alice@example.org>"},
    {"From: Bob <bob@example.org>\r\nSubject: Second\r\n", {"Body two", ".dot line", "last line"}, "Second",
     "Bob <bob@example.org>"},
    {"Subject: Third\r\nfrom: carol@example.org\r\n", {"Hello three"}, "Third", "carol@example.org"},
};

std::size_t Size(const Message& M) {
    std::size_t size = M.Header.size() + 2;
    for (const auto& line : M.Body) size += line.size() + 2;
    return size;
}

std::string Stuffed(const std::string& Line) { return Line.rfind('.', 0) == 0 ? "." + Line : Line; }

std::string TopReply(const Message& M) { return "+OK\r\n" + M.Header + "\r\n" + Stuffed(M.Body[0]) + "\r\n.\r\n"; }

std::string RetrReply(const Message& M) {
    std::string reply = "+OK " + std::to_string(Size(M)) + " octets\r\n" + M.Header + "\r\n";
    for (const auto& line : M.Body) reply += Stuffed(line) + "\r\n";
    return reply + ".\r\n";
}

// Dovecot's answer to CAPA without TLS.
const std::string kCapabilities =
    "+OK\r\nCAPA\r\nTOP\r\nUIDL\r\nRESP-CODES\r\nPIPELINING\r\nAUTH-RESP-CODE\r\nUSER\r\nSASL PLAIN LOGIN\r\n.\r\n";

struct Exchange {
    std::string Command;  // the line the server expects first; empty for the greeting
    std::string Reply;
};

// Greeting to QUIT: the capabilities (no STLS: plain text goes on), login,
// STAT, TOP n 1 and LIST n for three messages, RETR and DELE of the second.
std::vector<Exchange> Transcript() {
    std::size_t total = 0;
    for (const auto& m : kMessages) total += Size(m);
    std::vector<Exchange> t = {
        {"", "+OK Dovecot (Debian) ready.\r\n"},
        {"CAPA", kCapabilities},
        {"USER demo", "+OK\r\n"},
        {"PASS secret", "+OK Logged in.\r\n"},
        {"STAT", "+OK 3 " + std::to_string(total) + "\r\n"},
    };
    for (int n = 1; n <= 3; ++n) {
        t.push_back({"TOP " + std::to_string(n) + " 1", TopReply(kMessages[n - 1])});
        t.push_back({"LIST " + std::to_string(n), "+OK " + std::to_string(n) + " " +
                                                      std::to_string(Size(kMessages[n - 1])) + "\r\n"});
    }
    t.push_back({"RETR 2", RetrReply(kMessages[1])});
    t.push_back({"DELE 2", "+OK Marked to be deleted.\r\n"});
    t.push_back({"QUIT", "+OK Logging out, messages deleted.\r\n"});
    return t;
}

std::vector<std::string> TranscriptEvents() {
    std::size_t total = 0;
    for (const auto& m : kMessages) total += Size(m);
    std::vector<std::string> e = {
        "Connecting|127.0.0.1|+OK Dovecot (Debian) ready.|1",
        "Capa|" + kCapabilities.substr(0, kCapabilities.size() - 2) + "|1",
        "PlainText",
        "User|+OK|1",
        "Pass|+OK Logged in.|1",
        "Stat|+OK 3 " + std::to_string(total) + "|1|3|" + std::to_string(total),
    };
    for (int n = 1; n <= 3; ++n) {
        const Message& m = kMessages[n - 1];
        const std::string size = std::to_string(Size(m));
        e.push_back("TopDecode|" + m.Subject + "|" + m.From);
        e.push_back("Top|" + TopReply(m) + "|1");
        e.push_back("List|+OK " + std::to_string(n) + " " + size + "\r\n|1|" + size);
    }
    e.push_back("Retr|" + RetrReply(kMessages[1]) + "|1");
    e.push_back("Dele|+OK Marked to be deleted.|1");
    e.push_back("Disconnecing|+OK Logging out, messages deleted.");
    return e;
}

// One run of the whole session, its replies written whole except the one
// holding byte SplitAt, which is written in two parts with a pause between.
struct TranscriptRun {
    Session S;
    ScriptedServer Server;
    int Listed = 1;

    TranscriptRun(std::size_t SplitAt, int PauseMs) {
        std::size_t offset = 0;
        for (const auto& e : Transcript()) {
            if (!e.Command.empty()) Server.Expect(e.Command);
            const std::size_t end = offset + e.Reply.size();
            if (SplitAt > offset && SplitAt < end) {
                Server.Send(e.Reply.substr(0, SplitAt - offset)).Pause(PauseMs).Send(e.Reply.substr(SplitAt - offset));
            } else {
                Server.Send(e.Reply);
            }
            offset = end;
        }
        Server.WaitForClientClose(5000);
        Server.Start();
        S.LogIn("demo", "secret")
            .When("Pass|", [this] { S.Pop.Stat(); })
            .When("Stat|", [this] { S.Pop.Top(1); })
            .When("Top|", [this] { S.Pop.List(Listed); })
            .When("List|", [this] { Listed < 3 ? S.Pop.Top(++Listed) : S.Pop.Retr(2); })
            .When("Retr|", [this] { S.Pop.Dele(2); })
            .When("Dele|", [this] { S.Pop.Quit(); });
        S.Start("127.0.0.1", Server.Port());
    }

    bool Ended() const { return S.Has("Disconnecing") || S.Has("Error") || S.Has("Timeout"); }
};

TEST(FaultMatrix, WholeSessionUnsplit) {
    TranscriptRun run(0, 0);
    ASSERT_TRUE(WaitUntil([&] { return run.Ended(); }, 5000)) << ::testing::PrintToString(run.S.Events);
    EXPECT_EQ(run.S.Events, TranscriptEvents());
    ASSERT_TRUE(run.Server.WaitFinished(5000));
    EXPECT_TRUE(run.Server.Errors().empty()) << ::testing::PrintToString(run.Server.Errors());
}

// Every split point inside a reply, in batches of sessions run side by side.
// A split the client happened to read as one piece is run again on its own
// with a longer pause, so every split is really seen by the component.
TEST(FaultMatrix, WholeSessionSplitAtEveryByteGivesTheSameEvents) {
    const auto expected = TranscriptEvents();
    std::vector<std::size_t> points;
    std::size_t offset = 0;
    for (const auto& e : Transcript()) {
        for (std::size_t k = offset + 1; k < offset + e.Reply.size(); ++k) points.push_back(k);
        offset += e.Reply.size();
    }
    constexpr std::size_t kBatch = 24;
    std::vector<std::size_t> unseen;
    auto check = [&](TranscriptRun& Run, std::size_t K) {
        SCOPED_TRACE("split at byte " + std::to_string(K));
        EXPECT_EQ(Run.S.Events, expected);
        EXPECT_TRUE(Run.Server.WaitFinished(5000));
        EXPECT_TRUE(Run.Server.Errors().empty()) << ::testing::PrintToString(Run.Server.Errors());
    };
    for (std::size_t first = 0; first < points.size(); first += kBatch) {
        std::vector<std::unique_ptr<TranscriptRun>> runs;
        for (std::size_t i = first; i < points.size() && i < first + kBatch; ++i) {
            runs.push_back(std::make_unique<TranscriptRun>(points[i], 15));
        }
        const bool ended = WaitUntil(
            [&] {
                for (const auto& run : runs) {
                    if (!run->Ended()) return false;
                }
                return true;
            },
            20000);
        EXPECT_TRUE(ended);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const std::size_t k = points[first + i];
            check(*runs[i], k);
            if (!runs[i]->S.Reads.ReadEndedAt(k)) unseen.push_back(k);
        }
        if (::testing::Test::HasFailure()) return;
    }
    for (const std::size_t k : unseen) {
        TranscriptRun run(k, 150);
        ASSERT_TRUE(WaitUntil([&] { return run.Ended(); }, 10000));
        check(run, k);
        EXPECT_TRUE(run.S.Reads.ReadEndedAt(k)) << "the split at " << k << " was read as one piece";
    }
    std::printf("[ matrix   ] %zu split points, %zu of them run again alone\n", points.size(), unseen.size());
}

// ------------------------------------------------------- each state in turn

// The session walks through every state: each reply's event sends the next
// command.
struct StateStep {
    const char* Name;
    std::int32_t State;
    std::string Command;  // what the server expects; empty for the greeting
    std::string Reply;
    std::vector<std::string> Events;                 // fired for the whole reply
    std::string EventPrefix;                         // the event that ends the step
    std::function<void(TKrPop3List&)> SendNext;      // the next step's command
};

const std::vector<StateStep>& Steps() {
    static const std::vector<StateStep> steps = {
        {"Greeting", psGreeting, "", "+OK ready\r\n", {"Connecting|127.0.0.1|+OK ready|1"}, "Connecting|",
         [](TKrPop3List&) {}},  // the client asks CAPA by itself
        {"Capa", psCapa, "CAPA", "+OK\r\nUSER\r\n.\r\n", {"Capa|+OK\r\nUSER\r\n.|1", "PlainText"}, "PlainText",
         [](TKrPop3List& p) { p.User("demo"); }},
        {"User", psUser, "USER demo", "+OK\r\n", {"User|+OK|1"}, "User|", [](TKrPop3List& p) { p.Pass("secret"); }},
        {"Pass", psPass, "PASS secret", "+OK logged in\r\n", {"Pass|+OK logged in|1"}, "Pass|",
         [](TKrPop3List& p) { p.Stat(); }},
        {"Stat", psStat, "STAT", "+OK 1 120\r\n", {"Stat|+OK 1 120|1|1|120"}, "Stat|",
         [](TKrPop3List& p) { p.List(1); }},
        {"List", psList, "LIST 1", "+OK 1 120\r\n", {"List|+OK 1 120\r\n|1|120"}, "List|",
         [](TKrPop3List& p) { p.Top(1); }},
        {"Top", psTop, "TOP 1 1", "+OK\r\nSubject: s\r\n\r\nbody\r\n.\r\n",
         {"TopDecode|s|", "Top|+OK\r\nSubject: s\r\n\r\nbody\r\n.\r\n|1"}, "Top|", [](TKrPop3List& p) { p.Retr(1); }},
        {"Retr", psRetr, "RETR 1", "+OK\r\nSubject: s\r\n\r\nbody\r\nmore\r\n.\r\n",
         {"Retr|+OK\r\nSubject: s\r\n\r\nbody\r\nmore\r\n.\r\n|1"}, "Retr|", [](TKrPop3List& p) { p.Dele(1); }},
        {"Dele", psDele, "DELE 1", "+OK deleted\r\n", {"Dele|+OK deleted|1"}, "Dele|",
         [](TKrPop3List& p) { p.Quit(); }},
        {"Quit", psQuit, "QUIT", "+OK bye\r\n", {"Disconnecing|+OK bye"}, "Disconnecing|", nullptr},
    };
    return steps;
}

// A session whose server answers every step before Target whole; the
// caller scripts what happens at Target.
struct StateRun {
    Session S;
    ScriptedServer Server;
    std::vector<std::string> Before;  // the events of the steps before Target

    explicit StateRun(std::size_t Target) {
        const auto& steps = Steps();
        for (std::size_t i = 0; i < Target; ++i) {
            if (!steps[i].Command.empty()) Server.Expect(steps[i].Command);
            Server.Send(steps[i].Reply);
            Before.insert(Before.end(), steps[i].Events.begin(), steps[i].Events.end());
        }
        if (!steps[Target].Command.empty()) Server.Expect(steps[Target].Command);
        for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
            S.When(steps[i].EventPrefix, [this, i] { Steps()[i].SendNext(S.Pop); });
        }
        S.Pop.SetTimeoutConnect(kGreetingLimitMs);
    }
    void Start() {
        Server.Start();
        S.Start("127.0.0.1", Server.Port());
    }
    // Nothing more happens for a while, and the session is over.
    void ExpectEndedQuietly(const std::vector<std::string>& Events) {
        RunEventsFor(kQuietMs);
        EXPECT_EQ(S.Events, Events);
        EXPECT_EQ(S.Pop.Socket(), 0u);
        EXPECT_EQ(S.Pop.State(), psIdle);
        EXPECT_FALSE(S.Pop.LookupPending());
    }
};

enum class Fault { Close, Reset, Silent };
enum class Point { BeforeReply, MidReply };

struct FaultCase {
    std::size_t Step;
    Fault What;
    Point When;
};

std::string FaultName(const ::testing::TestParamInfo<FaultCase>& Info) {
    const char* what[] = {"Close", "Reset", "Silent"};
    const char* when[] = {"BeforeReply", "MidReply"};
    return std::string(what[static_cast<int>(Info.param.What)]) + when[static_cast<int>(Info.param.When)] +
           "In" + Steps()[Info.param.Step].Name;
}

std::vector<FaultCase> AllFaults() {
    std::vector<FaultCase> cases;
    for (std::size_t step = 0; step < Steps().size(); ++step) {
        for (Fault what : {Fault::Close, Fault::Reset, Fault::Silent}) {
            for (Point when : {Point::BeforeReply, Point::MidReply}) cases.push_back({step, what, when});
        }
    }
    return cases;
}

class ServerFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ServerFault, EndsTheSessionWithOneReportAndNothingLeftRunning) {
    const FaultCase& c = GetParam();
    const StateStep& step = Steps()[c.Step];
    StateRun run(c.Step);
    if (c.When == Point::MidReply) run.Server.Send(step.Reply.substr(0, step.Reply.size() / 2));
    // Long enough for the client to read what came before the fault.
    run.Server.Pause(50);
    if (c.What == Fault::Close) run.Server.Close();
    if (c.What == Fault::Reset) run.Server.Reset();
    if (c.What != Fault::Reset) run.Server.WaitForClientClose(3000);
    run.Start();

    const bool quitting = step.State == psQuit;
    if (c.What == Fault::Silent && step.State != psGreeting) {
        // The silence limit of a reply is minutes long: here the session
        // waits until it is ended.
        RunEventsFor(150);
        EXPECT_EQ(run.S.Events, run.Before);
        EXPECT_EQ(run.S.Pop.State(), step.State);
        run.S.Pop.Disconnect();
        run.ExpectEndedQuietly(run.Before);
    } else {
        std::vector<std::string> expected = run.Before;
        if (c.What == Fault::Silent) expected.push_back("TimeoutConnect");
        if (c.What == Fault::Close && !quitting) expected.push_back("Error|" + kPeerClosed);
        // Once QUIT is out, a hang-up ends the session as asked, without an error.
        if (c.What != Fault::Silent && quitting) expected.push_back("Disconnecing|");
        const std::size_t count = expected.size() + (c.What == Fault::Reset && !quitting ? 1 : 0);
        ASSERT_TRUE(WaitUntil([&] { return run.S.Events.size() >= count && run.S.Pop.Socket() == 0; }, 3000))
            << ::testing::PrintToString(run.S.Events);
        if (c.What == Fault::Reset && !quitting) {
            // Reported as a close, or, when the reset overtook the connection's
            // notification, as the connection's error.
            ASSERT_EQ(run.S.Events.size(), count);
            EXPECT_EQ(run.S.Events.back().rfind("Error|", 0), 0u) << run.S.Events.back();
            expected.push_back(run.S.Events.back());
        }
        run.ExpectEndedQuietly(expected);
    }
    EXPECT_TRUE(run.Server.WaitFinished(3000));
    EXPECT_TRUE(run.Server.Errors().empty()) << ::testing::PrintToString(run.Server.Errors());
}

INSTANTIATE_TEST_SUITE_P(EveryState, ServerFault, ::testing::ValuesIn(AllFaults()), FaultName);

// The reply of each state a byte at a time, each byte its own write.
class ByteByByte : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ByteByByte, GivesTheSameEventsAsTheWholeReply) {
    const StateStep& step = Steps()[GetParam()];
    StateRun run(GetParam());
    for (char c : step.Reply) run.Server.Send(std::string(1, c)).Pause(3);
    for (std::size_t i = GetParam() + 1; i < Steps().size(); ++i) {
        if (!Steps()[i].Command.empty()) run.Server.Expect(Steps()[i].Command);
        run.Server.Send(Steps()[i].Reply);
    }
    run.Server.WaitForClientClose(3000);
    run.Start();
    ASSERT_TRUE(WaitUntil([&] { return run.S.Has("Disconnecing") || run.S.Has("Error"); }, 5000))
        << ::testing::PrintToString(run.S.Events);
    std::vector<std::string> expected;
    for (const auto& s : Steps()) expected.insert(expected.end(), s.Events.begin(), s.Events.end());
    run.ExpectEndedQuietly(expected);
    EXPECT_TRUE(run.Server.WaitFinished(3000));
    EXPECT_TRUE(run.Server.Errors().empty()) << ::testing::PrintToString(run.Server.Errors());
}

INSTANTIATE_TEST_SUITE_P(EveryState, ByteByByte, ::testing::Range<std::size_t>(0, 10),
                         [](const auto& Info) { return std::string(Steps()[Info.param].Name); });

// QUIT sent while the greeting is still incomplete: its answer ends the
// session, and the greeting's time limit reports nothing afterwards.
TEST(FaultMatrix, QuitBeforeTheGreetingEndsWithoutALateTimeout) {
    ScriptedServer server;
    server.Send("+OK rea").Expect("QUIT").Send("+OK bye\r\n").WaitForClientClose(3000);
    server.Start();
    Session s;
    s.Pop.SetTimeoutConnect(kGreetingLimitMs);
    s.Start("127.0.0.1", server.Port());
    ASSERT_TRUE(WaitUntil([&] { return s.Reads.Received > 0; }, 3000));
    s.Pop.Quit();
    ASSERT_TRUE(WaitUntil([&] { return s.Has("Disconnecing"); }, 3000));
    RunEventsFor(kQuietMs);
    EXPECT_EQ(s.Events, std::vector<std::string>{"Disconnecing|+OK bye"});
    EXPECT_TRUE(server.WaitFinished(3000));
}

// ------------------------------------------------------ what a reply holds

struct ContentCase {
    const char* Name;
    std::string Command;                          // expected by the server; empty: the greeting itself
    std::function<void(TKrPop3List&)> Send;
    std::string Reply;
    std::vector<std::string> Events;              // what the reply fires
};

class ReplyContent : public ::testing::TestWithParam<ContentCase> {};

TEST_P(ReplyContent, ArrivesAsSent) {
    const ContentCase& c = GetParam();
    const bool greeting = c.Command.empty();
    // A positive greeting is followed by CAPA, answered here by a server
    // that does not know it.
    const bool capa = !greeting || c.Events.back().back() == '1';
    ScriptedServer server;
    server.Send(greeting ? c.Reply : "+OK ready\r\n");
    if (capa) server.Expect("CAPA").Send("-ERR\r\n");
    if (!greeting) server.Expect(c.Command).Send(c.Reply);
    server.Expect("QUIT").Send("+OK bye\r\n").WaitForClientClose(3000);
    server.Start();

    Session s;
    std::vector<std::string> expected;
    const std::vector<std::string> plain = {"Capa|-ERR|0", "PlainText"};
    if (!greeting) expected.push_back("Connecting|127.0.0.1|+OK ready|1");
    if (!greeting) expected.insert(expected.end(), plain.begin(), plain.end());
    expected.insert(expected.end(), c.Events.begin(), c.Events.end());
    if (greeting && capa) expected.insert(expected.end(), plain.begin(), plain.end());
    expected.push_back("Disconnecing|+OK bye");
    // The command goes out from the greeting (once the capabilities are
    // answered); QUIT from the last event before the end.
    const std::string last =
        greeting && capa ? std::string("PlainText") : c.Events.back().substr(0, c.Events.back().find('|') + 1);
    if (!greeting) s.When("Connecting|", [&] { c.Send(s.Pop); });
    s.When(last, [&] { s.Pop.Quit(); });
    s.Start("127.0.0.1", server.Port());
    ASSERT_TRUE(WaitUntil([&] { return s.Has("Disconnecing") || s.Has("Error"); }, 5000))
        << ::testing::PrintToString(s.Events);
    ASSERT_EQ(s.Events.size(), expected.size()) << ::testing::PrintToString(s.Events);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(s.Events[i] == expected[i]) << "event " << i << ": " << s.Events[i].size() << " bytes, "
                                                << expected[i].size() << " expected";
    }
    EXPECT_TRUE(server.WaitFinished(3000));
    EXPECT_TRUE(server.Errors().empty()) << ::testing::PrintToString(server.Errors());
}

// Bytes with zeros among them.
std::string Bytes(const char* Text, std::size_t Size) { return std::string(Text, Size); }
const std::string kLong(100000, 'x');
// A status line exactly as long as its bound allows, "\r\n" included.
const std::string kLongestGreeting(MAX_STATUS_LINE - 6, 'x');
const std::string kLongestRefusal(MAX_STATUS_LINE - 7, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyContent,
    ::testing::Values(
        ContentCase{"GreetingWithZeroBytes", "", nullptr, Bytes("+OK a\0b\r\n", 9),
                    {Bytes("Connecting|127.0.0.1|+OK a\0b|1", 30)}},
        ContentCase{"UserReplyWithZeroBytes", "USER demo", [](TKrPop3List& p) { p.User("demo"); },
                    Bytes("+OK \0x\0\r\n", 9), {Bytes("User|+OK \0x\0|1", 14)}},
        ContentCase{"RetrWithZeroBytes", "RETR 1", [](TKrPop3List& p) { p.Retr(1); },
                    Bytes("+OK\r\n\0\r\na\0b\r\n.\r\n", 16), {Bytes("Retr|+OK\r\n\0\r\na\0b\r\n.\r\n|1", 23)}},
        ContentCase{"GreetingAsLongAsItsBound", "", nullptr, "+OK " + kLongestGreeting + "\r\n",
                    {"Connecting|127.0.0.1|+OK " + kLongestGreeting + "|1"}},
        ContentCase{"NegativePassAsLongAsItsBound", "PASS s", [](TKrPop3List& p) { p.Pass("s"); },
                    "-ERR " + kLongestRefusal + "\r\n", {"Pass|-ERR " + kLongestRefusal + "|0"}},
        ContentCase{"RetrLineOf100000Bytes", "RETR 1", [](TKrPop3List& p) { p.Retr(1); },
                    "+OK\r\n" + kLong + "\r\n.\r\n", {"Retr|+OK\r\n" + kLong + "\r\n.\r\n|1"}},
        ContentCase{"TopSubjectOf100000Bytes", "TOP 1 1", [](TKrPop3List& p) { p.Top(1); },
                    "+OK\r\nSubject: " + kLong + "\r\n\r\nx\r\n.\r\n",
                    {"TopDecode|" + kLong + "|", "Top|+OK\r\nSubject: " + kLong + "\r\n\r\nx\r\n.\r\n|1"}},
        ContentCase{"UserOkay", "USER demo", [](TKrPop3List& p) { p.User("demo"); }, "+OKAY\r\n",
                    {"User|+OKAY|1"}},
        ContentCase{"RetrOkay", "RETR 1", [](TKrPop3List& p) { p.Retr(1); }, "+OKAY\r\nbody\r\n.\r\n",
                    {"Retr|+OKAY\r\nbody\r\n.\r\n|1"}},
        ContentCase{"GreetingLowerCase", "", nullptr, "+ok ready\r\n", {"Connecting|127.0.0.1|+ok ready|0"}},
        ContentCase{"UserLowerCase", "USER demo", [](TKrPop3List& p) { p.User("demo"); }, "+ok\r\n",
                    {"User|+ok|0"}},
        ContentCase{"ListLowerCase", "LIST 1", [](TKrPop3List& p) { p.List(1); }, "+ok 1 10\r\n",
                    {"List|+ok 1 10\r\n|0|0"}},
        ContentCase{"TopLowerCaseEndsAtItsStatusLine", "TOP 1 1", [](TKrPop3List& p) { p.Top(1); },
                    "+ok no such message\r\n", {"Top|+ok no such message\r\n|0"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ------------------------------------------------------------ a large RETR

#ifndef LARGE_RETR_CLIENT
#error "LARGE_RETR_CLIENT must name the large RETR client program"
#endif

// The RETR runs in a process of its own (LargeRetrClient.cpp), so its peak
// memory is the component's and not this test's, which holds the reply too.
TEST(FaultMatrix, Retr100MegabytesCompletesInBoundedMemory) {
    constexpr std::size_t kSize = 100u * 1024 * 1024;
    std::string reply = "+OK message follows\r\n";
    reply.reserve(kSize + 100);
    const std::string line = std::string(78, 'm') + "\r\n";
    while (reply.size() < kSize) reply += line;
    reply += ".\r\n";
    ScriptedServer server;
    server.Send("+OK ready\r\n").Expect("CAPA").Send("-ERR\r\n").Expect("RETR 1").Send(reply).Expect("QUIT").Send("+OK bye\r\n");
    server.WaitForClientClose(10000);
    server.Start();

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string port = std::to_string(server.Port());
    char program[] = LARGE_RETR_CLIENT;
    char* argv[] = {program, const_cast<char*>(port.c_str()), nullptr};
    pid_t pid = 0;
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(posix_spawn(&pid, program, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string printed;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    ASSERT_EQ(::wait4(pid, &status, 0, &usage), pid);
    const long long elapsed = clock.elapsed();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;

    unsigned long long answer = 0;
    ASSERT_EQ(std::sscanf(printed.c_str(), "%llu", &answer), 1) << printed;
    EXPECT_EQ(answer, reply.size());
    const double peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    const double sizeMb = static_cast<double>(reply.size()) / (1024.0 * 1024.0);
    std::printf("[ matrix   ] RETR of %.1f MB: peak resident memory of the client %.1f MB (%.2f times the reply), "
                "%lld ms\n", sizeMb, peakMb, peakMb / sizeMb, elapsed);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The reply is held once, handed over once, and the buffers grow by doubling.
    // (Under a sanitizer the peak is mostly the sanitizer's own.)
    EXPECT_LT(peakMb, 3.0 * sizeMb);
#endif
    EXPECT_TRUE(server.WaitFinished(10000));
    EXPECT_TRUE(server.Errors().empty()) << ::testing::PrintToString(server.Errors());
}

}  // namespace
