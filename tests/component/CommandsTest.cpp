// The eight commands and their replies: what is written, when a reply is
// complete, and what each event carries, whether the reply arrives whole,
// byte by byte, or with the next reply behind it in the same read.

#include <cerrno>
#include <functional>

#include "ComponentFixture.h"

namespace {

using Commands = ComponentTest;

// Drives a TKrPop3List through the fake socket layer, feeding it server bytes by hand, and
// compares the bytes sent, the session state and the recorded events with exact expected texts.
// The command tables pair a lambda that issues one command with its expected outcome, and the
// parameterised fixtures take each row through the same steps; the plain tests cover sequences,
// such as commands sent from inside events. Connected() clears events and sends, so comparing a
// whole list afterwards also proves that nothing else was fired or sent. A reply has to be fed
// after its command, because data read while the session is idle is dropped.
struct CommandCase {
    const char* Name;
    std::function<void(TKrPop3List&)> Send;
    std::string Text;
    std::int32_t State;
    // What the send buffer holds afterwards, when not Text: PASS is wiped
    // once sent, so the password does not linger in memory.
    const char* Left = nullptr;
};

class CommandText : public ComponentTest, public ::testing::WithParamInterface<CommandCase> {};

// Connected() has emptied Layer.Sends, so the one-element comparison shows that the command goes
// out as a single send with nothing before or after it.
TEST_P(CommandText, WritesTheCommandWithZerosBehindAndAwaitsItsReply) {
    Connected();
    GetParam().Send(*Pop);
    EXPECT_EQ(Layer.Sends, std::vector<std::string>{GetParam().Text});
    // Left is compared with nullptr, not tested for emptiness: the PASS row gives "", which means
    // that an empty buffer is expected, while nullptr means that the buffer still holds Text.
    EXPECT_EQ(Pop->SendBuf(), GetParam().Left != nullptr ? std::string(GetParam().Left) : GetParam().Text);
    EXPECT_EQ(Pop->State(), GetParam().State);
}

// The User and Pass rows fix the trimming: blanks, tabs and line ends around the argument go, a
// blank inside stays, so "  s3 cret\t" is sent as "PASS s3 cret". Numbers are written as given,
// without a range check: -12, 0 and 2147483647, the largest 32-bit signed value, all go out. TOP
// adds a line count of 1 by itself.
INSTANTIATE_TEST_SUITE_P(
    All, CommandText,
    ::testing::Values(
        CommandCase{"User", [](TKrPop3List& p) { p.User(" \t demo\r\n"); }, "USER demo\r\n", psUser},
        CommandCase{"Pass", [](TKrPop3List& p) { p.Pass("  s3 cret\t"); }, "PASS s3 cret\r\n", psPass, ""},
        CommandCase{"Stat", [](TKrPop3List& p) { p.Stat(); }, "STAT\r\n", psStat},
        CommandCase{"List", [](TKrPop3List& p) { p.List(3); }, "LIST 3\r\n", psList},
        CommandCase{"ListNegative", [](TKrPop3List& p) { p.List(-12); }, "LIST -12\r\n", psList},
        CommandCase{"Top", [](TKrPop3List& p) { p.Top(7); }, "TOP 7 1\r\n", psTop},
        CommandCase{"Retr", [](TKrPop3List& p) { p.Retr(0); }, "RETR 0\r\n", psRetr},
        CommandCase{"Dele", [](TKrPop3List& p) { p.Dele(2147483647); }, "DELE 2147483647\r\n", psDele},
        CommandCase{"Quit", [](TKrPop3List& p) { p.Quit(); }, "QUIT\r\n", psQuit},
        CommandCase{"Uidl", [](TKrPop3List& p) { p.Uidl(); }, "UIDL\r\n", psUidl}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A command issued while switched off has to return before it touches anything. The kept reply
// matters for TOP, RETR and DELE, which empty the gathered reply when they are really sent.
TEST_P(CommandText, SwitchedOffSendsNothingAndChangesNothing) {
    Connected();
    Pop->Retr(1);
    // There is no "." line, so RETR is still awaited when the switch goes off. That is what makes
    // the switch close the connection; between commands it would leave it open.
    Layer.Arrive("+OK\r\npartial");
    const std::string reply = Pop->Reply();
    Pop->SetIsConnect(true);
    Pop->SetIsConnect(false);  // closes the connection, fires its event
    ClearEvents();
    Layer.Sends.clear();
    GetParam().Send(*Pop);
    EXPECT_TRUE(Layer.Sends.empty());
    EXPECT_EQ(Pop->State(), psIdle);
    EXPECT_EQ(Pop->Reply(), reply);
    EXPECT_TRUE(Events.empty());
}

// "Команда не отправлена: слишком длинная" and "... недопустимый символ (CR, LF или NUL)".
const std::string kTooLong =
    "\xCA\xEE\xEC\xE0\xED\xE4\xE0 \xED\xE5 \xEE\xF2\xEF\xF0\xE0\xE2\xEB\xE5\xED\xE0: "
    "\xF1\xEB\xE8\xF8\xEA\xEE\xEC \xE4\xEB\xE8\xED\xED\xE0\xFF";
const std::string kBadCharacter =
    "\xCA\xEE\xEC\xE0\xED\xE4\xE0 \xED\xE5 \xEE\xF2\xEF\xF0\xE0\xE2\xEB\xE5\xED\xE0: "
    "\xED\xE5\xE4\xEE\xEF\xF3\xF1\xF2\xE8\xEC\xFB\xE9 \xF1\xE8\xEC\xE2\xEE\xEB (CR, LF \xE8\xEB\xE8 NUL)";

// One argument that must not reach the server. Why is the complete text expected behind "Error|"
// in the event, so a row also tells which of the two checks refused it.
struct RefusalCase {
    const char* Name;
    std::function<void(TKrPop3List&)> Send;
    std::string Why;
};

class CommandRefused : public ComponentTest, public ::testing::WithParamInterface<RefusalCase> {};

// STAT puts the session into psStat first, so psIdle afterwards comes from the refusal and is not
// just the starting state. The empty SendBuf() shows that neither the STAT text nor any part of
// the refused argument stays in the buffer.
TEST_P(CommandRefused, IsNotSentAndIsReportedAsAnError) {
    Connected();
    Pop->Stat();  // a reply is awaited; the refused command leaves the session idle
    Layer.Sends.clear();
    GetParam().Send(*Pop);
    EXPECT_TRUE(Layer.Sends.empty());
    EXPECT_EQ(Pop->State(), psIdle);
    EXPECT_EQ(Pop->SendBuf(), "");
    EXPECT_EQ(Events, std::vector<std::string>{"Error|" + GetParam().Why});
}

// PassTooLong is one byte over the limit: 5 for "PASS ", 1017 and 2 for the line end make 1024.
// The NUL row passes the length 5 explicitly, since a string built from the bare literal would
// stop at the NUL and hold only "de". A line break is refused only inside the argument; at its end
// it is trimmed, as the User row of CommandText shows.
INSTANTIATE_TEST_SUITE_P(
    Unsafe, CommandRefused,
    ::testing::Values(
        RefusalCase{"UserWithLineBreakInside", [](TKrPop3List& p) { p.User("demo\r\nDELE 1"); }, kBadCharacter},
        RefusalCase{"PassWithLoneLf", [](TKrPop3List& p) { p.Pass("se\ncret"); }, kBadCharacter},
        RefusalCase{"PassWithLoneCr", [](TKrPop3List& p) { p.Pass("se\rcret"); }, kBadCharacter},
        RefusalCase{"UserWithNul", [](TKrPop3List& p) { p.User(std::string("de\0mo", 5)); }, kBadCharacter},
        RefusalCase{"PassTooLong", [](TKrPop3List& p) { p.Pass(std::string(1017, 'p')); }, kTooLong},
        RefusalCase{"UserFarTooLong", [](TKrPop3List& p) { p.User(std::string(100000, 'u')); }, kTooLong}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The upper edge of the length check, the counterpart of PassTooLong in the table above: one
// character fewer and the command is sent whole and awaited.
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

// Takes a session to the point where the reply under test is due, then checks the single event it
// causes. The three tests below differ only in how the same bytes are cut into reads.
class LineReply : public ComponentTest, public ::testing::WithParamInterface<LineReplyCase> {
protected:
    void Await() {
        // An empty std::function converts to false, which selects the greeting rows. They must not
        // use Connected(), because that already consumes a greeting and the answer to CAPA.
        if (GetParam().Send) {
            Connected();
            GetParam().Send(*Pop);
        } else {
            StartGreeting();
        }
        ClearEvents();
    }
    // One event, fired with the session already in the state that follows
    // (psIdle; psCapa after a positive greeting).
    void ExpectDone(const std::string& Event) {
        // The state is checked twice: here after the read has been handled, and through StatesSeen
        // as the handler saw it. The second check catches a component that fires first and changes
        // its state later, which would disturb a handler that sends the next command.
        EXPECT_EQ(Pop->State(), GetParam().StateAfter);
        EXPECT_EQ(Events, std::vector<std::string>{Event});
        for (std::size_t i = 0; i < StatesSeen.size(); ++i) EXPECT_EQ(StatesSeen[i], GetParam().StateAfter) << Events[i];
    }
};

TEST_P(LineReply, Whole) {
    Await();
    Layer.Arrive(GetParam().Reply);
    ExpectDone(GetParam().Event);
}

// Each byte is a read of its own, so the component has to keep the partial line between reads. An
// event fired too early would show up as an extra or shortened entry in Events.
TEST_P(LineReply, ByteByByteIsGatheredAndHandledOnce) {
    Await();
    Layer.ArriveByteByByte(GetParam().Reply);
    ExpectDone(GetParam().Event);
}

// The second line neither fires an event nor counts as the answer to a later command; it stays in
// the text of the first. For most rows the first line end is cut out and the rest kept, so
// "+OK\r\n" and "+OK next\r\n" arrive as "+OK+OK next\r\n". LIST passes its text on unchanged.
TEST_P(LineReply, WithTheNextLineInTheSameRead) {
    Await();
    Layer.Arrive(GetParam().Reply + "+OK next\r\n");
    ExpectDone(GetParam().EventWithSecondLine);
}

// The status flag needs exactly "+OK" at the start: "+ok" and "+OX" give 0. In the two-line
// variants STAT keeps its count 2 but reports size 0, because the joined text reads "2 320+OK
// next"; LIST reports 0 instead of 1200 for the same reason of text following the number.
// Disconnecing carries the answer without a flag, and only the positive greeting ends in psCapa.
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
        LineReplyCase{"UserPlusOX", [](TKrPop3List& p) { p.User("demo"); }, "+OX\r\n", "User|+OX|0",
                      "User|+OX+OK next\r\n|0"},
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

// The first read, "+O", is not yet a recognisable status. Judged on its own it would give a
// negative greeting, so the decision has to wait for the line end.
TEST_F(Commands, SplitGreetingIsHandledOnceAsAWhole) {
    StartGreeting();
    Layer.ArriveInChunks({"+O", "K ready\r\n"});
    EXPECT_EQ(Events, std::vector<std::string>{"Connecting|127.0.0.1|+OK ready|1"});
}

// Each event sends the next command from inside its handler, so the component is re-entered while
// it is still handling a read. That works only if it has finished with the old reply and is back
// in psIdle before it fires, which the reaction checks for User and Pass.
TEST_F(Commands, ChainOfCommandsFromInsideTheEvents) {
    StartGreeting();
    Reaction = [this](const std::string& Event) {
        // rfind(prefix, 0) == 0 is a starts-with test: the search may match at position 0 only.
        // The event name is the first field of the recorded line, so the prefix picks the event.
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
    // The "." line ends the CAPA answer and releases the waiting USER. Each later read then
    // completes one command and triggers the next: the first "+OK" sends PASS, the second sends
    // STAT, and "+OK 1 99" yields count 1 and size 99.
    Layer.Arrive("+OK\r\nUSER\r\n.\r\n");
    Layer.Arrive("+OK\r\n");
    Layer.Arrive("+OK\r\n");
    Layer.Arrive("+OK 1 99\r\n");
    EXPECT_EQ(Layer.AllSent(), "CAPA\r\nUSER demo\r\nPASS secret\r\nSTAT\r\n");
    EXPECT_EQ(Events.back(), "Stat|+OK 1 99|1|1|99");
}

// The handler still finds the socket open; closing comes after it. The second half removes the
// handler to show that closing is the component's own step and does not depend on an event being
// assigned.
TEST_F(Commands, QuitReplyClosesAfterTheEventEvenWithoutAHandler) {
    Connected();
    const auto socket = Pop->Socket();
    Reaction = [&](const std::string&) { EXPECT_TRUE(Layer.SocketOpen(socket)); };
    Pop->Quit();
    Layer.Arrive("+OK bye\r\n");
    EXPECT_EQ(Events, std::vector<std::string>{"Disconnecing|+OK bye"});
    EXPECT_FALSE(Layer.SocketOpen(socket));

    // Connected() fires events of its own. With the old reaction still set they would be checked
    // against the first session's socket number, which has been closed.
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

// The decoded header texts come first, subject before sender, although From stands first in the
// message. The reply event and Reply() both keep the raw bytes, including the status line and the
// final "." line.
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
    // How many events may have fired before the last chunk arrives. Each row says 0, since a reply
    // is complete only with its last chunk.
    std::size_t EventsBeforeLastChunk;
    // Read only for a positive reply to TOP; the negative rows fill it with "|" but no decode is
    // expected there.
    std::string Decoded;  // what TOP's decode finds: "subject|from"
};

class MultiLineSplit : public ComponentTest, public ::testing::WithParamInterface<SplitCase> {};

// The same split reply, as the answer to RETR and to TOP: the status decides
// on the whole reply, TOP's decode fires only for a positive one, and every
// handler sees the session back in psIdle.
TEST_P(MultiLineSplit, CompletesOnTheReadThatBringsTheEnd) {
    const auto& chunks = GetParam().Chunks;
    for (const bool top : {false, true}) {
        SCOPED_TRACE(top ? "TOP" : "RETR");
        Connected();
        if (top) {
            Pop->Top(4);
        } else {
            Pop->Retr(4);
        }
        std::string whole;
        // Stops before the last chunk, which is delivered separately below. In between the test
        // can verify that nothing has fired and that the command is still awaited.
        for (std::size_t i = 0; i + 1 < chunks.size(); ++i) {
            Layer.Arrive(chunks[i]);
            whole += chunks[i];
        }
        EXPECT_EQ(Events.size(), GetParam().EventsBeforeLastChunk);
        EXPECT_EQ(Pop->State(), top ? psTop : psRetr);
        Layer.Arrive(chunks.back());
        whole += chunks.back();
        // The expectation is worked out from the joined text, not from the first chunk: in
        // PlusOkSplit the first read holds only "+O", yet the reply counts as positive.
        const bool positive = whole.rfind("+OK", 0) == 0;
        std::vector<std::string> expected;
        if (top && positive) expected.push_back("TopDecode|" + GetParam().Decoded);
        expected.push_back((top ? "Top|" : "Retr|") + whole + (positive ? "|1" : "|0"));
        EXPECT_EQ(Events, expected);
        EXPECT_EQ(Pop->State(), psIdle);
        ExpectHandlersSawIdle();
    }
}

// A positive reply ends with a line holding a single dot, wherever the reads cut it; ".." is an
// ordinary line. A negative reply has no body and ends with its first "\r\n". In
// NegativeBareLfIsNotTheEnd the reads "-ERR no\n" and "more\n" therefore leave it open, and the
// third read completes it. HeaderSplitOverReads cuts through header names, so decoding has to work
// on the gathered text.
INSTANTIATE_TEST_SUITE_P(
    Cases, MultiLineSplit,
    ::testing::Values(SplitCase{"EndSplitAfterDot", {"+OK\r\nSubject: a\r\n.", "\r\n"}, 0, "a|"},
                      SplitCase{"EndSplitBeforeDot", {"+OK\r\nline\r\n", ".\r\n"}, 0, "|"},
                      SplitCase{"EndSplitInEveryPlace", {"+OK\r\nline", "\r", "\n", ".", "\r", "\n"}, 0, "|"},
                      SplitCase{"EndLineAlone", {"+OK\r\nline\r\n", ".\r\n"}, 0, "|"},
                      SplitCase{"PlusOkSplit", {"+O", "K\r\nx\r\n.\r\n"}, 0, "|"},
                      SplitCase{"PlusOkSplitThenBody", {"+", "OK\r\n", "Subject: b\r\n", ".\r\n"}, 0, "b|"},
                      SplitCase{"HeaderSplitOverReads", {"+OK\r\nSub", "ject: c\r\nFr", "om: d\r\n\r\n.\r\n"},
                                0, "c|d"},
                      SplitCase{"DoubledDotIsNotTheEnd", {"+OK\r\n..\r\n", "tail\r\n.\r\n"}, 0, "|"},
                      SplitCase{"NegativeSplit", {"-ERR no such", " message\r\n"}, 0, "|"},
                      SplitCase{"NegativeLineBreakSplit", {"-ERR no\r", "\n"}, 0, "|"},
                      SplitCase{"NegativeBareLfIsNotTheEnd", {"-ERR no\n", "more\n", "\r\n"}, 0, "|"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Here the refusal comes in one read. No "." line will follow, so waiting for one would leave the
// session in psTop. The event keeps the "\r\n", unlike the answers to USER or PASS.
TEST_F(Commands, NegativeTopCompletesAtOnceWithoutDecode) {
    Connected();
    Pop->Top(99);
    Layer.Arrive("-ERR no such message\r\n");
    EXPECT_EQ(Events, std::vector<std::string>{"Top|-ERR no such message\r\n|0"});
    EXPECT_EQ(Pop->State(), psIdle);
}

// A positive reply fires the decode even when neither header is present; both texts are then
// empty. The "To" line must not be taken for the sender.
TEST_F(Commands, TopWithoutHeadersDecodesToEmptyTexts) {
    Connected();
    Pop->Top(1);
    Layer.Arrive("+OK\r\nTo: x\r\n\r\n.\r\n");
    ASSERT_EQ(Events.size(), 2u);
    EXPECT_EQ(Events[0], "TopDecode||");
}

// The doubled dot of "..dot" reaches the event as it was received. A handler that wants the
// message text has to undo the doubling itself.
TEST_F(Commands, ByteByByteRetrGivesTheSameReplyAsWhole) {
    const std::string reply = "+OK 120 octets\r\nSubject: x\r\n\r\n..dot\r\nbody\r\n.\r\n";
    Connected();
    Pop->Retr(1);
    Layer.ArriveByteByByte(reply);
    EXPECT_EQ(Events, std::vector<std::string>{"Retr|" + reply + "|1"});
}

// The end is found although more text follows it in the same read, and that text is neither cut
// off nor handled as a further reply.
TEST_F(Commands, ReplyTextBehindTheEndIsPartOfTheAnswer) {
    Connected();
    Pop->Retr(1);
    Layer.Arrive("+OK\r\nx\r\n.\r\n+OK next\r\n");
    EXPECT_EQ(Events, std::vector<std::string>{"Retr|+OK\r\nx\r\n.\r\n+OK next\r\n|1"});
}

// This handler replaces the recording one, so TopDecode does not appear in Events. The exception
// must not leave Arrive() or skip the Top event that comes after the decode.
TEST_F(Commands, DecodeHandlerFailureStillFiresTheReply) {
    Connected();
    Pop->OnTopDecode = [](TKrPop3List*, std::string, std::string) { throw std::runtime_error("decode handler"); };
    Pop->Top(1);
    Layer.Arrive(kTop);
    EXPECT_EQ(Events, std::vector<std::string>{"Top|" + kTop + "|1"});
}

// The decode's handler may send the next command at once; TOP, RETR and
// DELE empty the gathered reply, yet the reply event keeps its own answer.
TEST_F(Commands, NextCommandFromTheDecodeLeavesTheReplyEventItsAnswer) {
    // LIST is the counterpart to the other three: it leaves the gathered reply alone, so it covers
    // the change of state on its own.
    const std::vector<std::pair<const char*, std::function<void(TKrPop3List&)>>> next = {
        {"Top", [](TKrPop3List& p) { p.Top(2); }},
        {"Retr", [](TKrPop3List& p) { p.Retr(2); }},
        {"Dele", [](TKrPop3List& p) { p.Dele(1); }},
        {"List", [](TKrPop3List& p) { p.List(1); }},
    };
    for (const auto& [name, send] : next) {
        SCOPED_TRACE(name);
        Connected();
        // The init-capture copies send, because a structured binding cannot be captured directly
        // by a lambda before C++20.
        Reaction = [&, send = send](const std::string& Event) {
            if (Event.rfind("TopDecode", 0) == 0) send(*Pop);
        };
        Pop->Top(1);
        Layer.Arrive(kTop);
        Reaction = nullptr;
        EXPECT_EQ(Events, (std::vector<std::string>{"TopDecode|Hello|Sales Desk", "Top|" + kTop + "|1"}));
        EXPECT_NE(Pop->State(), psIdle) << "the next command is awaited";
        Pop->Disconnect();
        ClearEvents();
    }
}

// STAT leaves the RETR reply readable through Reply(). DELE empties it on sending, so it is
// already gone before the server has answered.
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

// TOP and RETR start from an empty reply, whatever came before: a finished
// multi-line reply, or one that never ended.
TEST_F(Commands, EachMultiLineReplyCarriesOnlyItsOwnBytes) {
    struct Exchange {
        const char* Name;
        std::function<void(TKrPop3List&)> Send;
        std::string Reply;
    };
    const Exchange retr{"Retr", [](TKrPop3List& p) { p.Retr(1); }, "+OK\r\nSubject: first\r\n\r\nbody\r\n.\r\n"};
    const Exchange top{"Top", [](TKrPop3List& p) { p.Top(2); }, "+OK\r\nSubject: second\r\n\r\n.\r\n"};
    const Exchange unended{"Retr", [](TKrPop3List& p) { p.Retr(3); }, "+OK\r\nnever ends\r\n"};
    const Exchange refused{"Top", [](TKrPop3List& p) { p.Top(9); }, "-ERR no such message\r\n"};
    // In the pairs that begin with the unended reply the first command is still awaited when the
    // second is sent, and its bytes must be dropped. The refused pair covers a first reply that
    // ended without a "." line.
    const std::vector<std::pair<Exchange, Exchange>> pairs = {
        {retr, top}, {top, retr}, {top, top}, {unended, top}, {unended, retr}, {refused, retr}};
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(std::string(first.Name) + " then " + second.Name);
        Connected();
        first.Send(*Pop);
        Layer.Arrive(first.Reply);
        ClearEvents();
        second.Send(*Pop);
        Layer.Arrive(second.Reply);
        ASSERT_FALSE(Events.empty());
        // back() is used because TOP records its decode first. The flag can be a fixed 1, since
        // the second exchange of each pair has a positive reply.
        EXPECT_EQ(Events.back(), std::string(second.Name) + "|" + second.Reply + "|1");
        EXPECT_EQ(Pop->Reply(), second.Reply);
    }
}

// A failed send ends the session's waiting for good: no lookup stays
// pending, and no time limit of it reports later.
TEST_F(Commands, FailedSendLeavesNothingThatReportsLater) {
    const std::vector<std::pair<const char*, std::function<void()>>> phases = {
        {"resolving", [this] { StartLookup(); }},
        {"greeting", [this] { StartGreeting(); }},
        {"connected", [this] { Connected(); }},
    };
    for (const auto& [name, enter] : phases) {
        SCOPED_TRACE(name);
        // Set before the phase is entered, so in the connected phase the CAPA after the greeting
        // already meets the error. ClearEvents() drops whatever was recorded on the way, and the
        // failure counted below is that of QUIT alone.
        Layer.SendError = EPIPE;
        enter();
        ClearEvents();
        Pop->Quit();
        ASSERT_EQ(Events.size(), 1u);
        // Only the prefix is compared because the codes differ: while resolving there is no socket
        // to send on, whereas the other phases can run into EPIPE.
        EXPECT_EQ(Events[0].rfind("Error|", 0), 0u) << Events[0];
        EXPECT_EQ(Pop->State(), psIdle);
        EXPECT_FALSE(Pop->LookupPending());
        EXPECT_FALSE(Layer.TimerRunning(TIMER_LOOKUP));
        EXPECT_FALSE(Layer.TimerRunning(TIMER_GREETING));
        // Delivers the lookup result late if the layer still has the request open. The component
        // must no longer react to it.
        if (Layer.LookupOutstanding()) Layer.CompleteLookup(0);
        EXPECT_EQ(Events.size(), 1u) << "nothing after the failure";
        Layer.SendError = 0;
        Pop->Disconnect();
    }
}

// Without a "." line the reads pile up in Reply() and RETR stays awaited. No partial text is
// handed to the event.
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
