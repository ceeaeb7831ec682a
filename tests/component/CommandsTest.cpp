// The eight commands and their replies: what is written, when a reply is
// complete, and what each event carries, whether the reply arrives whole,
// byte by byte, or with the next reply behind it in the same read.

#include <cerrno>
#include <functional>

#include "ComponentFixture.h"

namespace {

using Commands = ComponentTest;

struct CommandCase {
    const char* Name;
    std::function<void(TKrPop3List&)> Send;
    std::string Text;
    std::int32_t State;
};

class CommandText : public ComponentTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandText, WritesTheCommandWithZerosBehindAndAwaitsItsReply) {
    Connected();
    GetParam().Send(*Pop);
    EXPECT_EQ(Layer.Sends, std::vector<std::string>{GetParam().Text});
    EXPECT_EQ(Pop->SendBuf(), GetParam().Text);
    EXPECT_EQ(Pop->State(), GetParam().State);
}

INSTANTIATE_TEST_SUITE_P(
    All, CommandText,
    ::testing::Values(
        CommandCase{"User", [](TKrPop3List& p) { p.User(" \t demo\r\n"); }, "USER demo\r\n", psUser},
        CommandCase{"Pass", [](TKrPop3List& p) { p.Pass("  s3 cret\t"); }, "PASS s3 cret\r\n", psPass},
        CommandCase{"Stat", [](TKrPop3List& p) { p.Stat(); }, "STAT\r\n", psStat},
        CommandCase{"List", [](TKrPop3List& p) { p.List(3); }, "LIST 3\r\n", psList},
        CommandCase{"ListNegative", [](TKrPop3List& p) { p.List(-12); }, "LIST -12\r\n", psList},
        CommandCase{"Top", [](TKrPop3List& p) { p.Top(7); }, "TOP 7 1\r\n", psTop},
        CommandCase{"Retr", [](TKrPop3List& p) { p.Retr(0); }, "RETR 0\r\n", psRetr},
        CommandCase{"Dele", [](TKrPop3List& p) { p.Dele(2147483647); }, "DELE 2147483647\r\n", psDele},
        CommandCase{"Quit", [](TKrPop3List& p) { p.Quit(); }, "QUIT\r\n", psQuit}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_P(CommandText, SwitchedOffSendsNothingAndChangesNothing) {
    Connected();
    Pop->Retr(1);
    Layer.Arrive("+OK\r\npartial");
    const std::string reply = Pop->Reply();
    Pop->SetIsConnect(true);
    Pop->SetIsConnect(false);  // closes the connection, fires its event
    Events.clear();
    Layer.Sends.clear();
    GetParam().Send(*Pop);
    EXPECT_TRUE(Layer.Sends.empty());
    EXPECT_EQ(Pop->State(), psIdle);
    EXPECT_EQ(Pop->Reply(), reply);
    EXPECT_TRUE(Events.empty());
}

struct RefusalCase {
    const char* Name;
    std::function<void(TKrPop3List&)> Send;
};

class CommandRefused : public ComponentTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CommandRefused, IsNotSentAndIsReportedAsAnError) {
    Connected();
    Pop->Stat();  // a reply is awaited; the refused command leaves the session idle
    Layer.Sends.clear();
    GetParam().Send(*Pop);
    EXPECT_TRUE(Layer.Sends.empty());
    EXPECT_EQ(Pop->State(), psIdle);
    EXPECT_EQ(Pop->SendBuf(), "");
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0].rfind("Error|\xCA\xEE\xEC\xE0\xED\xE4\xE0", 0), 0u) << Events[0];
}

INSTANTIATE_TEST_SUITE_P(
    Unsafe, CommandRefused,
    ::testing::Values(
        RefusalCase{"UserWithLineBreakInside", [](TKrPop3List& p) { p.User("demo\r\nDELE 1"); }},
        RefusalCase{"PassWithLoneLf", [](TKrPop3List& p) { p.Pass("se\ncret"); }},
        RefusalCase{"PassWithLoneCr", [](TKrPop3List& p) { p.Pass("se\rcret"); }},
        RefusalCase{"UserWithNul", [](TKrPop3List& p) { p.User(std::string("de\0mo", 5)); }},
        RefusalCase{"PassTooLong", [](TKrPop3List& p) { p.Pass(std::string(1017, 'p')); }},
        RefusalCase{"UserFarTooLong", [](TKrPop3List& p) { p.User(std::string(100000, 'u')); }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(Commands, LongestCommandThatFitsIsSent) {
    Connected();
    Pop->Pass(std::string(1016, 'p'));  // "PASS " + 1016 + "\r\n" = 1023 bytes
    ASSERT_EQ(Layer.Sends.size(), 1u);
    EXPECT_EQ(Layer.Sends[0].size(), 1023u);
    EXPECT_EQ(Pop->State(), psPass);
}

// ---- single-line replies, each fed whole, byte by byte and with the next
// reply behind it in the same read.

struct LineReplyCase {
    const char* Name;
    std::function<void(TKrPop3List&)> Send;  // empty: the greeting
    std::string Reply;                       // one whole line with its "\r\n"
    std::string Event;                       // what the handler fires
    std::string EventWithSecondLine;         // after "+OK next\r\n" in the same read
    std::int32_t StateAfter = psIdle;        // a positive greeting goes on to CAPA
};

class LineReply : public ComponentTest, public ::testing::WithParamInterface<LineReplyCase> {
protected:
    void Await() {
        if (GetParam().Send) {
            Connected();
            GetParam().Send(*Pop);
        } else {
            StartGreeting();
        }
        Events.clear();
    }
    void ExpectDone() {
        EXPECT_EQ(Pop->State(), GetParam().StateAfter);
        ASSERT_EQ(Events.size(), 1u);
    }
};

TEST_P(LineReply, Whole) {
    Await();
    Layer.Arrive(GetParam().Reply);
    ExpectDone();
    EXPECT_EQ(Events[0], GetParam().Event);
}

TEST_P(LineReply, ByteByByteIsGatheredAndHandledOnce) {
    Await();
    Layer.ArriveByteByByte(GetParam().Reply);
    ExpectDone();
    EXPECT_EQ(Events[0], GetParam().Event);
}

TEST_P(LineReply, WithTheNextLineInTheSameRead) {
    Await();
    Layer.Arrive(GetParam().Reply + "+OK next\r\n");
    ExpectDone();
    EXPECT_EQ(Events[0], GetParam().EventWithSecondLine);
}

INSTANTIATE_TEST_SUITE_P(
    All, LineReply,
    ::testing::Values(
        LineReplyCase{"Greeting", nullptr, "+OK POP3 ready\r\n", "Connecting|127.0.0.1|+OK POP3 ready|1",
                      "Connecting|127.0.0.1|+OK POP3 ready+OK next\r\n|1", psCapa},
        LineReplyCase{"GreetingNegative", nullptr, "-ERR busy\r\n", "Connecting|127.0.0.1|-ERR busy|0",
                      "Connecting|127.0.0.1|-ERR busy+OK next\r\n|0"},
        LineReplyCase{"User", [](TKrPop3List& p) { p.User("demo"); }, "+OK\r\n", "User|+OK|1",
                      "User|+OK+OK next\r\n|1"},
        LineReplyCase{"UserLowerCase", [](TKrPop3List& p) { p.User("demo"); }, "+ok\r\n", "User|+ok|0",
                      "User|+ok+OK next\r\n|0"},
        LineReplyCase{"Pass", [](TKrPop3List& p) { p.Pass("x"); }, "-ERR [AUTH] no\r\n", "Pass|-ERR [AUTH] no|0",
                      "Pass|-ERR [AUTH] no+OK next\r\n|0"},
        LineReplyCase{"Stat", [](TKrPop3List& p) { p.Stat(); }, "+OK 2 320\r\n", "Stat|+OK 2 320|1|2|320",
                      "Stat|+OK 2 320+OK next\r\n|1|2|0"},
        LineReplyCase{"StatNegative", [](TKrPop3List& p) { p.Stat(); }, "-ERR\r\n", "Stat|-ERR|0|0|0",
                      "Stat|-ERR+OK next\r\n|0|0|0"},
        LineReplyCase{"List", [](TKrPop3List& p) { p.List(3); }, "+OK 3 1200\r\n",
                      "List|+OK 3 1200\r\n|1|1200", "List|+OK 3 1200\r\n+OK next\r\n|1|0"},
        LineReplyCase{"Dele", [](TKrPop3List& p) { p.Dele(1); }, "+OK marked\r\n", "Dele|+OK marked|1",
                      "Dele|+OK marked+OK next\r\n|1"},
        LineReplyCase{"Quit", [](TKrPop3List& p) { p.Quit(); }, "+OK bye\r\n", "Disconnecing|+OK bye",
                      "Disconnecing|+OK bye+OK next\r\n"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(Commands, SplitGreetingIsHandledOnceAsAWhole) {
    StartGreeting();
    Layer.ArriveInChunks({"+O", "K ready\r\n"});
    EXPECT_EQ(Events, std::vector<std::string>{"Connecting|127.0.0.1|+OK ready|1"});
}

TEST_F(Commands, ChainOfCommandsFromInsideTheEvents) {
    StartGreeting();
    Reaction = [this](const std::string& Event) {
        if (Event.rfind("Connecting", 0) == 0) Pop->User("demo");
        if (Event.rfind("User", 0) == 0 || Event.rfind("Pass", 0) == 0) {
            EXPECT_EQ(Pop->State(), psIdle) << Event;
        }
        if (Event.rfind("User", 0) == 0) Pop->Pass("secret");
        if (Event.rfind("Pass", 0) == 0) Pop->Stat();
    };
    Layer.Arrive("+OK ready\r\n");
    // USER from the greeting event waits for the capabilities.
    EXPECT_EQ(Layer.AllSent(), "CAPA\r\n");
    Layer.Arrive("+OK\r\nUSER\r\n.\r\n");
    Layer.Arrive("+OK\r\n");
    Layer.Arrive("+OK\r\n");
    Layer.Arrive("+OK 1 99\r\n");
    EXPECT_EQ(Layer.AllSent(), "CAPA\r\nUSER demo\r\nPASS secret\r\nSTAT\r\n");
    EXPECT_EQ(Events.back(), "Stat|+OK 1 99|1|1|99");
}

TEST_F(Commands, QuitReplyClosesAfterTheEventEvenWithoutAHandler) {
    Connected();
    const auto socket = Pop->Socket();
    Reaction = [&](const std::string&) { EXPECT_TRUE(Layer.SocketOpen(socket)); };
    Pop->Quit();
    Layer.Arrive("+OK bye\r\n");
    EXPECT_EQ(Events, std::vector<std::string>{"Disconnecing|+OK bye"});
    EXPECT_FALSE(Layer.SocketOpen(socket));

    Reaction = nullptr;
    Connected();
    const auto second = Pop->Socket();
    Pop->OnDisconnecing_To_Host = nullptr;
    Pop->Quit();
    Layer.Arrive("+OK bye\r\n");
    EXPECT_FALSE(Layer.SocketOpen(second));
    EXPECT_EQ(Pop->Socket(), 0u);
}

// ---- multi-line replies

const std::string kTop =
    "+OK top follows\r\nFrom: Sales Desk\r\nSubject: Hello\r\n\r\nFirst body line\r\n.\r\n";

TEST_F(Commands, TopFiresDecodeBeforeTheReply) {
    Connected();
    Pop->Top(1);
    Layer.Arrive(kTop);
    EXPECT_EQ(Events, (std::vector<std::string>{"TopDecode|Hello|Sales Desk", "Top|" + kTop + "|1"}));
    EXPECT_EQ(Pop->State(), psIdle);
    EXPECT_EQ(Pop->Reply(), kTop);
}

struct SplitCase {
    const char* Name;
    std::vector<std::string> Chunks;
    std::size_t EventsBeforeLastChunk;
};

class MultiLineSplit : public ComponentTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(MultiLineSplit, CompletesOnTheReadThatBringsTheEnd) {
    Connected();
    Pop->Retr(4);
    const auto& chunks = GetParam().Chunks;
    std::string whole;
    for (std::size_t i = 0; i + 1 < chunks.size(); ++i) {
        Layer.Arrive(chunks[i]);
        whole += chunks[i];
    }
    EXPECT_EQ(Events.size(), GetParam().EventsBeforeLastChunk);
    Layer.Arrive(chunks.back());
    whole += chunks.back();
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0], "Retr|" + whole + (whole[0] == '+' ? "|1" : "|0"));
    EXPECT_EQ(Pop->State(), psIdle);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MultiLineSplit,
    ::testing::Values(SplitCase{"EndSplitAfterDot", {"+OK\r\nline\r\n.", "\r\n"}, 0},
                      SplitCase{"EndSplitBeforeDot", {"+OK\r\nline\r\n", ".\r\n"}, 0},
                      SplitCase{"EndSplitInEveryPlace", {"+OK\r\nline", "\r", "\n", ".", "\r", "\n"}, 0},
                      SplitCase{"EndLineAlone", {"+OK\r\nline\r\n", ".\r\n"}, 0},
                      SplitCase{"PlusOkSplit", {"+O", "K\r\nx\r\n.\r\n"}, 0},
                      SplitCase{"PlusOkSplitThenBody", {"+", "OK\r\n", "x\r\n", ".\r\n"}, 0},
                      SplitCase{"DoubledDotIsNotTheEnd", {"+OK\r\n..\r\n", "tail\r\n.\r\n"}, 0},
                      SplitCase{"NegativeSplit", {"-ERR no such", " message\r\n"}, 0},
                      SplitCase{"NegativeLineBreakSplit", {"-ERR no\r", "\n"}, 0}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(Commands, NegativeTopCompletesAtOnceWithoutDecode) {
    Connected();
    Pop->Top(99);
    Layer.Arrive("-ERR no such message\r\n");
    EXPECT_EQ(Events, std::vector<std::string>{"Top|-ERR no such message\r\n|0"});
    EXPECT_EQ(Pop->State(), psIdle);
}

TEST_F(Commands, TopWithoutHeadersDecodesToEmptyTexts) {
    Connected();
    Pop->Top(1);
    Layer.Arrive("+OK\r\nTo: x\r\n\r\n.\r\n");
    ASSERT_EQ(Events.size(), 2u);
    EXPECT_EQ(Events[0], "TopDecode||");
}

TEST_F(Commands, ByteByByteRetrGivesTheSameReplyAsWhole) {
    const std::string reply = "+OK 120 octets\r\nSubject: x\r\n\r\n..dot\r\nbody\r\n.\r\n";
    Connected();
    Pop->Retr(1);
    Layer.ArriveByteByByte(reply);
    EXPECT_EQ(Events, std::vector<std::string>{"Retr|" + reply + "|1"});
}

TEST_F(Commands, ReplyTextBehindTheEndIsPartOfTheAnswer) {
    Connected();
    Pop->Retr(1);
    Layer.Arrive("+OK\r\nx\r\n.\r\n+OK next\r\n");
    EXPECT_EQ(Events, std::vector<std::string>{"Retr|+OK\r\nx\r\n.\r\n+OK next\r\n|1"});
}

TEST_F(Commands, DecodeHandlerFailureStillFiresTheReply) {
    Connected();
    Pop->OnTopDecode = [](TKrPop3List*, std::string, std::string) { throw std::runtime_error("decode handler"); };
    Pop->Top(1);
    Layer.Arrive(kTop);
    EXPECT_EQ(Events, std::vector<std::string>{"Top|" + kTop + "|1"});
}

TEST_F(Commands, TopRetrAndDeleEmptyTheGatheredReply) {
    Connected();
    Pop->Retr(1);
    Layer.Arrive("+OK\r\nx\r\n.\r\n");
    EXPECT_FALSE(Pop->Reply().empty());
    Pop->Stat();
    EXPECT_FALSE(Pop->Reply().empty()) << "only TOP, RETR and DELE empty it";
    Layer.Arrive("+OK 0 0\r\n");
    Pop->Dele(1);
    EXPECT_TRUE(Pop->Reply().empty());
}

TEST_F(Commands, UnendedReplyKeepsGatheringUntilTheNextCommand) {
    Connected();
    Pop->Retr(1);
    Layer.Arrive("+OK\r\nline 1\r\n");
    Layer.Arrive("line 2\r\n");
    EXPECT_TRUE(Events.empty());
    EXPECT_EQ(Pop->State(), psRetr);
    EXPECT_EQ(Pop->Reply(), "+OK\r\nline 1\r\nline 2\r\n");
}

}  // namespace
