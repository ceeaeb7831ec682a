// UIDL: the reply is gathered like the other multi-line replies, reported
// whole, and read into numbers and ids by pop3::ParseUidl.

#include "ComponentFixture.h"
#include "ReplyParsing.h"

namespace {

using Uidl = ComponentTest;

// The listing ends with the lone dot line, and the event is expected to carry that line too, so
// the text must stay byte for byte what arrives.
const std::string kUidl = "+OK unique-id listing follows\r\n1 whqtswO00WBw418f9t5JxYwZ\r\n2 QhdPYR:00WBw1Ph7x7\r\n.\r\n";

// Both passes run on one fixture object. The second comparison with a single event holds only if
// Connected() has cleared the event of the first pass.
TEST_F(Uidl, WholeAndByteByByteGiveOneEventWithTheWholeReply) {
    for (const bool byteByByte : {false, true}) {
        SCOPED_TRACE(byteByByte ? "byte by byte" : "whole");
        Connected();
        Pop->Uidl();
        if (byteByByte) {
            Layer.ArriveByteByByte(kUidl);
        } else {
            Layer.Arrive(kUidl);
        }
        EXPECT_EQ(Events, std::vector<std::string>{"Uidl|" + kUidl + "|1"});
        EXPECT_EQ(Pop->State(), psIdle);
        ExpectHandlersSawIdle();
    }
}

// Half a status line raises no event. Its CRLF completes the refusal with flag 0, and no dot line
// is awaited.
TEST_F(Uidl, RefusedCompletesAtTheEndOfItsStatusLine) {
    Connected();
    Pop->Uidl();
    Layer.Arrive("-ERR not supp");
    EXPECT_TRUE(Events.empty());
    Layer.Arrive("orted\r\n");
    EXPECT_EQ(Events, std::vector<std::string>{"Uidl|-ERR not supported\r\n|0"});
    EXPECT_EQ(Pop->State(), psIdle);
}

// Sent ahead behind a LIST on a pipelining server, each reply keeps its bytes.
TEST_F(Uidl, SentAheadBehindListEachReplyKeepsItsOwnBytes) {
    Session("+OK\r\nUIDL\r\nPIPELINING\r\n.\r\n");
    Pop->BeginBatch();
    Pop->List(2);
    Pop->Uidl();
    Pop->EndBatch();
    EXPECT_EQ(Layer.Sends, std::vector<std::string>{"LIST 2\r\nUIDL\r\n"});
    // Both replies arrive in one piece: the first CRLF ends the one for LIST 2, and the rest up to
    // the dot line belongs to UIDL.
    Layer.Arrive("+OK 2 320\r\n" + kUidl);
    EXPECT_EQ(Events, (std::vector<std::string>{"List|+OK 2 320\r\n|1|320", "Uidl|" + kUidl + "|1"}));
}

struct UidlCase {
    const char* Name;
    std::string Reply;
    std::vector<std::pair<std::int32_t, std::string>> Expected;
};

class UidlParse : public ::testing::TestWithParam<UidlCase> {};

TEST_P(UidlParse, Reads) {
    std::vector<std::pair<std::int32_t, std::string>> got;
    for (const auto& entry : pop3::ParseUidl(GetParam().Reply)) got.emplace_back(entry.Number, entry.Id);
    EXPECT_EQ(got, GetParam().Expected);
}

const std::string k70(70, 'x');

// A bad line is skipped without ending the listing, so 8 is still read after 99999999999, which
// exceeds the std::int32_t maximum of 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Replies, UidlParse,
    ::testing::Values(
        UidlCase{"Listing", kUidl, {{1, "whqtswO00WBw418f9t5JxYwZ"}, {2, "QhdPYR:00WBw1Ph7x7"}}},
        UidlCase{"Empty", "+OK\r\n.\r\n", {}},
        UidlCase{"Refused", "-ERR no\r\n1 a\r\n.\r\n", {}},
        UidlCase{"BadLinesSkipped",
                 "+OK\r\nx a\r\n0 zero\r\n-1 neg\r\n3\r\n4  twoblanks\r\n5 ctl\x01x\r\n6 " + k70 + "y\r\n7 " + k70 +
                     "\r\n99999999999 big\r\n8 ok\r\n.\r\n",
                 {{7, k70}, {8, "ok"}}},
        UidlCase{"StopsAtTheEndLine", "+OK\r\n1 a\r\n.\r\n2 b\r\n", {{1, "a"}}},
        UidlCase{"UnendedLastLineIgnored", "+OK\r\n1 a\r\n2 b", {{1, "a"}}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
