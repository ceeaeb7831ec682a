// The text rules of reply handling, as tables.

#include <gtest/gtest.h>

#include "ReplyParsing.h"

using namespace pop3;

namespace {

// One text and the number it should convert to. std::nullopt means the conversion must fail, which
// keeps a refused text apart from a text that really says 0.
struct IntCase {
    // Becomes the last part of the test's name, so within one table it must be unique and hold
    // only letters, digits and underscores, or GoogleTest refuses to register the cases.
    const char* Name;
    std::string Text;
    std::optional<std::int32_t> Expected;
};

class StrToIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(StrToIntTest, Converts) { EXPECT_EQ(StrToInt(GetParam().Text), GetParam().Expected); }

// Decimal text may have leading blanks and one sign; leading zeros do not make it octal, so 0995
// is 995. Hexadecimal takes $, x or 0x in either case, but no sign, and fills the 32 bits as a
// pattern: $FFFFFFFF is -1, while $100000000 needs a 33rd bit and fails. Decimal is held to the
// signed range instead, so 2147483648 fails. Anything left over after the digits, even one blank,
// fails the whole text, and a leading tab is not skipped as a blank is.
INSTANTIATE_TEST_SUITE_P(
    Forms, StrToIntTest,
    ::testing::Values(IntCase{"Plain", "110", 110}, IntCase{"LeadingBlanks", "   42", 42},
                      IntCase{"Plus", "+7", 7}, IntCase{"Minus", "-7", -7}, IntCase{"LeadingZeros", "0995", 995},
                      IntCase{"Max", "2147483647", 2147483647}, IntCase{"Min", "-2147483648", INT32_MIN},
                      IntCase{"AboveMax", "2147483648", std::nullopt},
                      IntCase{"BelowMin", "-2147483649", std::nullopt},
                      IntCase{"Dollar", "$6E", 110}, IntCase{"SmallX", "x6e", 110}, IntCase{"BigX", "X6E", 110},
                      IntCase{"ZeroX", "0x6E", 110}, IntCase{"ZeroBigX", "0X6e", 110},
                      IntCase{"LowerHexBounds", "$af", 175}, IntCase{"UpperHexBounds", "0xAF", 175},
                      IntCase{"HexTwosComplement", "$FFFFFFFF", -1},
                      IntCase{"HexNineDigits", "$100000000", std::nullopt},
                      IntCase{"HexEmpty", "$", std::nullopt}, IntCase{"ZeroXEmpty", "0x", std::nullopt},
                      IntCase{"SignedHex", "-$10", std::nullopt}, IntCase{"HexBadDigit", "$1G", std::nullopt},
                      IntCase{"Empty", "", std::nullopt}, IntCase{"OnlyBlanks", "   ", std::nullopt},
                      IntCase{"SignOnly", "-", std::nullopt}, IntCase{"TrailingBlank", "12 ", std::nullopt},
                      IntCase{"InnerBlank", "1 2", std::nullopt}, IntCase{"LeadingTab", "\t12", std::nullopt},
                      IntCase{"Letters", "12ab", std::nullopt}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(TrimTest, RemovesControlAndBlankBytesAtBothEndsOnly) {
    // The explicit length of 11 brings the closing zero byte into the string; built from the
    // literal alone, it would stop before that byte and the zero would go untested. The blank
    // between a and b has to survive.
    EXPECT_EQ(Trim(std::string("\x01 \t a b \r\n\0", 11)), "a b");
    EXPECT_EQ(Trim("   "), "");
    // Where char is signed these bytes are negative, so a plain "not above blank" comparison would
    // strip them.
    EXPECT_EQ(Trim("\xC0\xE1 "), "\xC0\xE1");  // bytes above 127 are text
}

// The comparison is case-sensitive and allows nothing before the plus sign. A text shorter than
// three characters is simply not positive.
TEST(StatusTest, OnlyExactPlusOkAtTheStart) {
    EXPECT_TRUE(IsPositive("+OK"));
    EXPECT_TRUE(IsPositive("+OK 2 320"));
    EXPECT_FALSE(IsPositive("+ok"));
    EXPECT_FALSE(IsPositive("-ERR"));
    EXPECT_FALSE(IsPositive("+O"));
    EXPECT_FALSE(IsPositive("+OX"));
    EXPECT_FALSE(IsPositive(" +OK"));
}

TEST(DeleteFirstLineBreakTest, RemovesOnlyTheFirst) {
    // Both bytes of the break go and nothing takes their place, so the following line is joined
    // directly to the first.
    EXPECT_EQ(DeleteFirstLineBreak("+OK a\r\n+OK b\r\n"), "+OK a+OK b\r\n");
    EXPECT_EQ(DeleteFirstLineBreak("+OK no break"), "+OK no break");
}

struct StatCase {
    const char* Name;
    // Joined to "+OK" with nothing between, so the separating blank has to be part of this text.
    std::string AfterOk;
    std::int32_t Count;
    std::int32_t Size;
};

class StatTest : public ::testing::TestWithParam<StatCase> {};

TEST_P(StatTest, Parses) {
    const StatValues v = ParseStat("+OK" + GetParam().AfterOk);
    EXPECT_EQ(v.CountMail, GetParam().Count);
    EXPECT_EQ(v.SumSize, GetParam().Size);
}

// The count survives a size that cannot be read, but a lone number gives two zeros. The odd rows
// agree with a size that starts after as many characters as the count has in decimal: "02" is 2,
// one digit, which leaves "2 320", not a number, so the size is 0; "$A" is 10, two digits, which
// leaves " 320" and so 320. A tab does not separate the numbers.
INSTANTIATE_TEST_SUITE_P(Replies, StatTest,
                         ::testing::Values(StatCase{"CountAndSize", " 2 320", 2, 320},
                                           StatCase{"ThreeBlanks", " 2   320", 2, 320},
                                           StatCase{"OneNumberOnly", " 5", 0, 0}, StatCase{"Nothing", "", 0, 0},
                                           StatCase{"WordAfterSize", " 2 320 octets", 2, 0},
                                           StatCase{"LeadingZero", " 02 320", 2, 0},
                                           StatCase{"PlusSign", " +2 320", 2, 0},
                                           StatCase{"Tab", " 2\t320", 0, 0},
                                           StatCase{"SizeBeyondRange", " 2 99999999999", 2, 0},
                                           StatCase{"HexCountShorterThanItsDecimal", " $A 320", 10, 320},
                                           StatCase{"SecondLineBehind", " 3 900+OK more\r\n", 3, 0},
                                           StatCase{"TrailingLineBreak", " 3 900\r\n", 3, 900}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The plain tests run as StatTest, the table as Replies/StatTest, so a filter of StatTest.* picks
// up only this one.
TEST(StatTest, NegativeReplyGivesZeros) {
    // The numbers are well formed, so only the status can be what turns them into zeros.
    const StatValues v = ParseStat("-ERR 2 320");
    EXPECT_EQ(v.CountMail, 0);
    EXPECT_EQ(v.SumSize, 0);
}

struct ListCase {
    const char* Name;
    std::string AfterOk;
    // The message number is not returned. A size of 0 also stands for a reply that could not be
    // read.
    std::int32_t Size;
};

class ListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListTest, Parses) { EXPECT_EQ(ParseList("+OK" + GetParam().AfterOk + "\r\n"), GetParam().Size); }

// Unlike in ParseStat, a lone number counts as the size. A size followed by more text gives 0, not
// the part that was readable, and a negative message number spoils the whole reply.
INSTANTIATE_TEST_SUITE_P(Replies, ListTest,
                         ::testing::Values(ListCase{"NumberAndSize", " 3 1200", 1200},
                                           ListCase{"TwoBlanks", " 3  1200", 1200},
                                           ListCase{"SizeOnly", " 1200", 1200},
                                           ListCase{"WordAfterSize", " 3 1200 octets", 0},
                                           ListCase{"SplitSize", " 3 12 00", 0}, ListCase{"Tab", " 3\t1200", 0},
                                           ListCase{"Negative", " -3 1200", 0}, ListCase{"Nothing", "", 0},
                                           ListCase{"SizeBeyondRange", " 3 99999999999", 0}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ListTest, NegativeReplyGivesZero) { EXPECT_EQ(ParseList("-ERR no such message\r\n"), 0); }

// Both fields are compared in each case, so a From line must also leave Subj empty, and the other
// way round.
struct TopLineCase {
    const char* Name;
    std::string Line;
    std::string Subj;
    std::string From;
};

class DecodeTopTest : public ::testing::TestWithParam<TopLineCase> {};

TEST_P(DecodeTopTest, OneHeaderLine) {
    // The line under test is the only one that can match: the status, the blank line and "body"
    // begin with neither header name.
    const TopHeader h = DecodeTopLines("+OK\r\n" + GetParam().Line + "\r\n\r\nbody\r\n.\r\n");
    EXPECT_EQ(h.Subj, GetParam().Subj);
    EXPECT_EQ(h.From, GetParam().From);
}

// A line matches by its first letters alone, in either case, and the one character after them is
// dropped unseen, colon or not. "Subjects: x" therefore loses its "s" and gives ": x", and
// "Fromage du jour" loses the "a" and gives "ge du jour". A bare "From" has nothing behind it and
// gives an empty text. Bytes above 127 come back unchanged.
INSTANTIATE_TEST_SUITE_P(Lines, DecodeTopTest,
                         ::testing::Values(TopLineCase{"From", "From: Sales Desk", "", "Sales Desk"},
                                           TopLineCase{"FromUpperNoBlank", "FROM:desk", "", "desk"},
                                           TopLineCase{"Subject", "Subject: Hello", "Hello", ""},
                                           TopLineCase{"SubjectNoBlank", "Subject:Hello", "Hello", ""},
                                           TopLineCase{"SubjectEmpty", "Subject:", "", ""},
                                           TopLineCase{"Subjects", "Subjects: x", ": x", ""},
                                           TopLineCase{"Fromage", "Fromage du jour", "", "ge du jour"},
                                           TopLineCase{"FromExactlyFourChars", "From", "", ""},
                                           TopLineCase{"XFrom", "X-From: desk", "", ""},
                                           TopLineCase{"Cyrillic", "Subject: \xCF\xF0\xE8\xE2\xE5\xF2",
                                                       "\xCF\xF0\xE8\xE2\xE5\xF2", ""}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The blank line after the headers does not stop the search, and each match replaces the one
// before: "one" gives way to the subject found in the body.
TEST(DecodeTopTest, LastMatchWinsAndTheBodyLineCounts) {
    const TopHeader h = DecodeTopLines(
        "+OK\r\nFrom: first\r\nSubject: one\r\nFrom: second\r\n\r\nsubject: from the body\r\n.\r\n");
    EXPECT_EQ(h.From, "second");
    EXPECT_EQ(h.Subj, "from the body");
}

TEST(DecodeTopTest, LoneCrAndLoneLfEndLinesAndFoldedHeadersGiveTheFirstLine) {
    // The status ends at a lone CR and the From line at a lone LF. The folded line begins with
    // blanks, matches neither name and is not joined to the subject.
    const TopHeader h = DecodeTopLines("+OK\rFrom: a\nSubject: b\r\n  continued\r\n.\r\n");
    EXPECT_EQ(h.From, "a");
    EXPECT_EQ(h.Subj, "b");
}

TEST(DecodeTopTest, NoMatchGivesEmptyTexts) {
    const TopHeader h = DecodeTopLines("+OK\r\nTo: x\r\n\r\n.\r\n");
    EXPECT_EQ(h.From, "");
    EXPECT_EQ(h.Subj, "");
}

}  // namespace

struct RetrMessageCase {
    const char* Name;
    std::string Reply;
    // The text without the status line and the closing dot line, with doubled dots at line starts
    // made single.
    std::string Message;
};

class RetrMessageTest : public ::testing::TestWithParam<RetrMessageCase> {};

TEST_P(RetrMessageTest, GivesTheMessageAsTheServerHoldsIt) {
    EXPECT_EQ(RetrMessage(GetParam().Reply), GetParam().Message);
}

// Only a dot at the start of a line is special: ".." becomes ".", while "x.y" stays. Line ends are
// kept as they came, so bare line feeds do not turn into CR LF. Without the closing dot line,
// everything after the status is returned; without an end to the status line, nothing is. The
// lengths 13 and 5 carry the text past its zero byte, where a plain literal would be cut short.
INSTANTIATE_TEST_SUITE_P(
    Replies, RetrMessageTest,
    ::testing::Values(
        RetrMessageCase{"Plain", "+OK 12 octets\r\nA: b\r\n\r\nhi\r\n.\r\n", "A: b\r\n\r\nhi\r\n"},
        RetrMessageCase{"DotStuffed", "+OK\r\nA: b\r\n\r\n..profile\r\n..\r\nx.y\r\n.\r\n",
                        "A: b\r\n\r\n.profile\r\n.\r\nx.y\r\n"},
        RetrMessageCase{"Empty", "+OK\r\n.\r\n", ""},
        RetrMessageCase{"BareLineFeeds", "+OK\nA: b\n\n..x\n.\n", "A: b\n\n.x\n"},
        RetrMessageCase{"NoTerminatingLine", "+OK\r\nA: b\r\n\r\nbody", "A: b\r\n\r\nbody"},
        RetrMessageCase{"ZeroBytesAreData", std::string("+OK\r\nA\0b\r\n.\r\n", 13), std::string("A\0b\r\n", 5)},
        RetrMessageCase{"NoStatusLineEnd", "+OK", ""}),
    [](const auto& Info) { return std::string(Info.param.Name); });
