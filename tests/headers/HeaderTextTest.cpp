// Subjects and senders as the grid shows them: the value the component's TOP
// scan gives, unfolded, its encoded words decoded by their own charset, its
// raw 8-bit bytes read as UTF-8 or under the window's Win/Koi choice.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "HeaderText.h"
#include "KoiTable.h"
#include "ReplyParsing.h"

namespace {

// "Win": the bytes are Windows-1251 as they arrived.
const TRawTextConversion Win;

// "Koi": the window's KOI8-R map.
const TRawTextConversion Koi = KoiToWin1251;

// The tables spell expected text as UTF-8, so it is decoded as that explicitly, whatever the
// locale.
QString U(const char* Utf8) { return QString::fromUtf8(Utf8); }

// A positive TOP reply with these header lines, the blank line and one body line.
std::string TopReply(const std::string& Header, const std::string& BodyLine = "Hello.") {
    // Header comes without its last CRLF, because the two added here end its last line and make
    // the blank line. A header that brought its own would get a second blank line, which then
    // counts as body.
    return "+OK message follows\r\n" + Header + "\r\n\r\n" + BodyLine + "\r\n.\r\n";
}

// What the grid shows for a field, the value taken by the component's own scan.
QString Shown(const std::string& Reply, std::string_view Field, const TRawTextConversion& Convert) {
    const pop3::TopHeader header = pop3::DecodeTopLines(Reply);
    // Any name other than exactly "Subject" selects the sender, so the tables must spell the field
    // "Subject" or "From" even where the reply itself writes it in lower case.
    const std::string& value = Field == "Subject" ? header.Subj : header.From;
    // The reply goes along with the value because the value may be just the first line of a folded
    // field, and the declared charset stands in another field. Both are looked up in the reply.
    return DisplayHeaderValue(value, Reply, Field, Convert);
}

// Google Test appends this to the test's name, so each Name must be unique within its
// instantiation and made of ASCII letters, digits or underscores.
template <class Case>
std::string CaseName(const testing::TestParamInfo<Case>& Info) {
    return Info.param.Name;
}

// ---- Encoded words in a header value ---------------------------------------

struct TextCase {
    const char* Name;
    const char* Text;
    QString Expected;
};

class EncodedWordText : public testing::TestWithParam<TextCase> {};

// One expectation serves both choices because the texts are pure ASCII on the wire: an encoded
// word brings its own charset, and the rest reads the same either way. A text with raw 8-bit bytes
// belongs in RawText, where the choice is part of the case.
TEST_P(EncodedWordText, DecodedAlikeUnderWinAndKoi) {
    const TextCase& c = GetParam();
    EXPECT_EQ(DecodeHeaderText(c.Text, Win), c.Expected);
    EXPECT_EQ(DecodeHeaderText(c.Text, Koi), c.Expected);
}

// Blanks between two adjacent encoded words vanish, however many there are, while a blank between
// a word and plain text stays. A blank that must be seen between two words therefore has to be
// inside one of them: "a" followed by "_b" gives "a b", since the underscore in Q encoding stands
// for a blank.
INSTANTIATE_TEST_SUITE_P(
    Rfc2047Examples, EncodedWordText,
    testing::Values(
        TextCase{"KeithMoore", "=?US-ASCII?Q?Keith_Moore?= <moore@cs.utk.edu>", U("Keith Moore <moore@cs.utk.edu>")},
        TextCase{"KeldJornSimonsen", "=?ISO-8859-1?Q?Keld_J=F8rn_Simonsen?= <keld@dkuug.dk>",
                 U("Keld Jørn Simonsen <keld@dkuug.dk>")},
        TextCase{"AndrePirard", "=?ISO-8859-1?Q?Andr=E9?= Pirard <PIRARD@vm1.ulg.ac.be>",
                 U("André Pirard <PIRARD@vm1.ulg.ac.be>")},
        TextCase{"OneWord", "(=?ISO-8859-1?Q?a?=)", U("(a)")},
        TextCase{"WordThenText", "(=?ISO-8859-1?Q?a?= b)", U("(a b)")},
        TextCase{"TwoWordsOneBlank", "(=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=)", U("(ab)")},
        TextCase{"TwoWordsTwoBlanks", "(=?ISO-8859-1?Q?a?=  =?ISO-8859-1?Q?b?=)", U("(ab)")},
        TextCase{"UnderscoreIsBlank", "(=?ISO-8859-1?Q?a_b?=)", U("(a b)")},
        TextCase{"BlankInsideSecondCharset", "(=?ISO-8859-1?Q?a?= =?ISO-8859-2?Q?_b?=)", U("(a b)")}),
    CaseName<TextCase>);

// Adjacent words of one charset must be joined as bytes before they are converted. In the
// split-character cases "0J/R" gives D0 9F D1, whose last byte is the first half of "р", and the
// next word begins with the missing 80. Converting word by word would spoil that letter. The
// charset names are compared without regard to case, so UTF-8 and utf-8 join as well, and a
// language suffix such as "*ru" does not count as part of the name.
INSTANTIATE_TEST_SUITE_P(
    Charsets, EncodedWordText,
    testing::Values(
        TextCase{"Utf8Base64", "=?UTF-8?B?0J/RgNC40LLQtdGCLCDQvNC40YA=?=", U("Привет, мир")},
        TextCase{"Koi8rQuoted", "=?koi8-r?Q?=EF=D4=DE=A3=D4_=DA=C1_=CD=C1=D2=D4?=", U("Отчёт за март")},
        TextCase{"Windows1251Base64", "=?windows-1251?B?z/Do4uXy?=", U("Привет")},
        TextCase{"LowerCaseEncodingLetters", "=?utf-8?b?0J/RgNC40LLQtdGC?= =?koi8-r?q?=CD=C9=D2?=", U("Приветмир")},
        TextCase{"CharsetWithLanguage", "=?UTF-8*ru?B?0J/RgNC40LLQtdGC?=", U("Привет")},
        TextCase{"LowerCaseHexInQ", "=?ISO-8859-1?Q?caf=e9?=", U("café")},
        TextCase{"MixedCharsetsInOneHeader",
                 "Re: =?UTF-8?Q?=D0=9F=D1=80=D0=B8=D0=B2=D0=B5=D1=82,_?= =?KOI8-R?Q?=CD=C9=D2?= and "
                 "=?ISO-8859-1?Q?caf=E9?= =?windows-1251?B?z/Do4uXy?=",
                 U("Re: Привет, мир and caféПривет")},
        TextCase{"CharacterSplitOverTwoWords", "=?UTF-8?B?0J/R?= =?UTF-8?B?gNC40LLQtdGC?=", U("Привет")},
        TextCase{"CharacterSplitOverWordsWhoseCharsetDiffersInCase", "=?UTF-8?B?0J/R?= =?utf-8?B?gNC40LLQtdGC?=",
                 U("Привет")},
        TextCase{"TabBetweenWordsDropped", "=?UTF-8?Q?a?=\t=?UTF-8?Q?b?=", U("ab")},
        TextCase{"TextBetweenWordsKept", "=?UTF-8?Q?a?= - =?UTF-8?Q?b?=", U("a - b")},
        TextCase{"WordInsideQuotedName", "\"=?UTF-8?B?0JjQstCw0L0g0J/QtdGC0YDQvtCy?=\" <ivan@example.ru>",
                 U("\"Иван Петров\" <ivan@example.ru>")},
        TextCase{"WordsAtBothEndsOfPlainText", "=?UTF-8?Q?=C2=AB?=quoted=?UTF-8?Q?=C2=BB?=", U("«quoted»")},
        TextCase{"PlainAscii", "Time for ISO 10646?", U("Time for ISO 10646?")},
        TextCase{"EmptyText", "", QString()}),
    CaseName<TextCase>);

// Malformed words are shown exactly as they stand, blanks around them kept.
INSTANTIATE_TEST_SUITE_P(
    MalformedWords, EncodedWordText,
    testing::Values(
        TextCase{"UnknownCharset", "=?x-unknown?Q?abc?=", U("=?x-unknown?Q?abc?=")},
        TextCase{"EmptyCharset", "=??Q?abc?=", U("=??Q?abc?=")},
        TextCase{"UnknownEncoding", "=?UTF-8?X?abc?=", U("=?UTF-8?X?abc?=")},
        TextCase{"NoEncoding", "=?UTF-8??abc?=", U("=?UTF-8??abc?=")},
        TextCase{"EmptyEncodedText", "=?UTF-8?Q?" "?=", U("=?UTF-8?Q?" "?=")},
        TextCase{"Base64BadCharacter", "=?UTF-8?B?0J/RgNC4*LLQtdGC?=", U("=?UTF-8?B?0J/RgNC4*LLQtdGC?=")},
        TextCase{"Base64NotWholeGroups", "=?UTF-8?B?0J/RgNC?=", U("=?UTF-8?B?0J/RgNC?=")},
        TextCase{"Base64PaddingInside", "=?UTF-8?B?0J/=gNC4?=", U("=?UTF-8?B?0J/=gNC4?=")},
        TextCase{"MissingEnd", "Re: =?UTF-8?B?0J/RgNC40LLQtdGC", U("Re: =?UTF-8?B?0J/RgNC40LLQtdGC")},
        TextCase{"QuestionMarkWithoutEquals", "=?UTF-8?Q?abc? tail", U("=?UTF-8?Q?abc? tail")},
        TextCase{"BlankInsideEncodedText", "=?UTF-8?Q?a b?=", U("=?UTF-8?Q?a b?=")},
        TextCase{"QBadHexDigit", "=?UTF-8?Q?a=G1?=", U("=?UTF-8?Q?a=G1?=")},
        TextCase{"QOneHexDigit", "=?UTF-8?Q?a=4?=", U("=?UTF-8?Q?a=4?=")},
        TextCase{"QEqualsAtEnd", "=?UTF-8?Q?a=?=", U("=?UTF-8?Q?a=?=")},
        TextCase{"MalformedBeforeGoodKeepsBlank", "=?x-unknown?Q?a?= =?UTF-8?Q?b?=", U("=?x-unknown?Q?a?= b")},
        TextCase{"GoodBeforeMalformedKeepsBlank", "=?UTF-8?Q?a?= =?UTF-8?Q?b=ZZ?= =?UTF-8?Q?c?=",
                 U("a =?UTF-8?Q?b=ZZ?= c")},
        TextCase{"StrayOpenerThenWord", "=?=?UTF-8?Q?a?=", U("=?a")}),
    CaseName<TextCase>);

// ---- Fields of a whole TOP reply: the component's value, unfolded ----------

struct FieldCase {
    const char* Name;
    // The whole reply and not just header lines, so that a case can also use bare LF or bare CR as
    // its line break.
    std::string Reply;
    const char* Field;
    QString Expected;
};

// Unlike EncodedWordText, which calls the decoder alone, these cases run through the TOP scan, the
// unfolding and the decoding in turn. Their replies hold ASCII only, so Win and Koi must agree
// here too.
class TopReplyField : public testing::TestWithParam<FieldCase> {};

TEST_P(TopReplyField, ShownAlikeUnderWinAndKoi) {
    const FieldCase& c = GetParam();
    EXPECT_EQ(Shown(c.Reply, c.Field, Win), c.Expected);
    EXPECT_EQ(Shown(c.Reply, c.Field, Koi), c.Expected);
}

// The subject splits the word "you" over two lines and two charsets: the first part ends in "yo",
// the second begins with "u". The four blanks of the fold must vanish, or the grid would show "yo
// u".
const std::string kRfcMessage1 =
    "From: =?US-ASCII?Q?Keith_Moore?= <moore@cs.utk.edu>\r\n"
    "To: =?ISO-8859-1?Q?Keld_J=F8rn_Simonsen?= <keld@dkuug.dk>\r\n"
    "CC: =?ISO-8859-1?Q?Andr=E9?= Pirard <PIRARD@vm1.ulg.ac.be>\r\n"
    "Subject: =?ISO-8859-1?B?SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=?=\r\n"
    "    =?ISO-8859-2?B?dSB1bmRlcnN0YW5kIHRoZSBleGFtcGxlLg==?=";
const std::string kRfcMessage2 =
    "From: =?ISO-8859-1?Q?Olle_J=E4rnefors?= <ojarnef@admin.kth.se>\r\n"
    "To: ietf-822@dimacs.rutgers.edu, ojarnef@admin.kth.se\r\n"
    "Subject: Time for ISO 10646?";
const std::string kRfcMessage3 =
    "To: Dave Crocker <dcrocker@mordor.stanford.edu>\r\n"
    "Cc: ietf-822@dimacs.rutgers.edu, paf@comsol.se\r\n"
    "From: =?ISO-8859-1?Q?Patrik_F=E4ltstr=F6m?= <paf@nada.kth.se>\r\n"
    "Subject: Re: RFC-HDR care and feeding";
// The six blanks that begin the second line stay in the shown sender. They stand between plain
// text and an opening bracket, not between two encoded words, so unfolding takes away the line
// break alone.
const std::string kRfcMessage4 =
    "From: Nathaniel Borenstein <nsb@thumper.bellcore.com>\r\n"
    "      (=?iso-8859-8?b?7eXs+SDv4SDp7Oj08A==?=)\r\n"
    "To: Greg Vaudreuil <gvaudre@NRI.Reston.VA.US>, Ned Freed\r\n"
    "   <ned@innosoft.com>, Keith Moore <moore@cs.utk.edu>\r\n"
    "Subject: Test of new header generator\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-type: text/plain; charset=ISO-8859-1";

// The Hebrew letters are expected in the order of their bytes, with no reversal: the first byte ED
// gives U+05DD, the next, E5, gives U+05D5. They are written as escapes because an editor may
// display right-to-left text in another order than it is stored.
INSTANTIATE_TEST_SUITE_P(
    Rfc2047Messages, TopReplyField,
    testing::Values(
        FieldCase{"Message1From", TopReply(kRfcMessage1), "From", U("Keith Moore <moore@cs.utk.edu>")},
        FieldCase{"Message1FoldedSubjectTwoCharsets", TopReply(kRfcMessage1), "Subject",
                  U("If you can read this you understand the example.")},
        FieldCase{"Message2From", TopReply(kRfcMessage2), "From", U("Olle Järnefors <ojarnef@admin.kth.se>")},
        FieldCase{"Message2Subject", TopReply(kRfcMessage2), "Subject", U("Time for ISO 10646?")},
        FieldCase{"Message3From", TopReply(kRfcMessage3), "From", U("Patrik Fältström <paf@nada.kth.se>")},
        FieldCase{"Message3Subject", TopReply(kRfcMessage3), "Subject", U("Re: RFC-HDR care and feeding")},
        FieldCase{"Message4FoldedFromWithComment", TopReply(kRfcMessage4), "From",
                  U("Nathaniel Borenstein <nsb@thumper.bellcore.com>      (") +
                      QString::fromUtf16(u"\u05DD\u05D5\u05DC\u05E9 \u05DF\u05D1 \u05D9\u05DC\u05D8\u05E4\u05E0") +
                      U(")")},
        FieldCase{"Message4Subject", TopReply(kRfcMessage4), "Subject", U("Test of new header generator")},
        FieldCase{"FoldedPairOfWords", TopReply("Subject: (=?ISO-8859-1?Q?a?=\r\n    =?ISO-8859-1?Q?b?=)"), "Subject",
                  U("(ab)")}),
    CaseName<FieldCase>);

// Unfolding removes the line break and keeps the blank or tab behind it. Between encoded words
// that blank is then dropped, so the blanks in the three-line subject come from inside the words.
// If a field occurs twice, the last line wins and must get its own continuation, not that of the
// first: "second folded", or plain "second". The scan also takes a matching body line, but folding
// ends with the header, so " continued" is not joined to "body".
INSTANTIATE_TEST_SUITE_P(
    FoldedFields, TopReplyField,
    testing::Values(
        FieldCase{"PlainSubjectOverTwoLines", TopReply("Subject: A long subject\r\n that goes on"), "Subject",
                  U("A long subject that goes on")},
        FieldCase{"TabContinuationKeepsTab", TopReply("Subject: left\r\n\tright"), "Subject", U("left\tright")},
        FieldCase{"EncodedWordsOnThreeLines",
                  TopReply("Subject: =?UTF-8?B?0JTQu9C40L3QvdCw0Y8g0YLQtdC80LAg0L/QuNGB0YzQvNCwLCA=?=\r\n"
                           " =?UTF-8?B?0LrQvtGC0L7RgNCw0Y8g0L3QtSDQstC70LXQt9C70LAg?=\r\n"
                           "\t=?UTF-8?B?0LIg0L7QtNC90YMg0YHRgtGA0L7QutGD?=\r\n"
                           "From: a@example.org"),
                  "Subject", U("Длинная тема письма, которая не влезла в одну строку")},
        FieldCase{"ValueOnlyOnContinuationLine", TopReply("Subject:\r\n =?UTF-8?B?0J/RgNC40LLQtdGC?="), "Subject",
                  U("Привет")},
        FieldCase{"NextFieldEndsTheFold", TopReply("Subject: one\r\n two\r\nX-Note: three\r\n four"), "Subject",
                  U("one two")},
        FieldCase{"FoldedFrom", TopReply("From: \"=?UTF-8?B?0JjQstCw0L0g0J/QtdGC0YDQvtCy?=\"\r\n <ivan@example.ru>"),
                  "From", U("\"Иван Петров\" <ivan@example.ru>")},
        FieldCase{"LfLineBreaks", "+OK\nSubject: one\n two\n\nbody\n.\n", "Subject", U("one two")},
        FieldCase{"CrLineBreaks", "+OK\rSubject: one\r two\r\rbody\r.\r", "Subject", U("one two")},
        FieldCase{"LastFieldLineWinsAndUnfolds", TopReply("Subject: first\r\n folded\r\nSubject: second\r\n folded"),
                  "Subject", U("second folded")},
        FieldCase{"UnfoldedFieldBeforeFoldedOne", TopReply("Subject: first\r\n folded\r\nSubject: second"),
                  "Subject", U("second")},
        FieldCase{"BodyLineWinsAndIsNotUnfolded",
                  TopReply("Subject: head\r\n folded", "subject: body\r continued"), "Subject", U("body")},
        FieldCase{"LowerCaseFieldName", TopReply("subject: =?UTF-8?Q?caf=C3=A9?=\r\n =?UTF-8?Q?_noir?="), "Subject",
                  U("café noir")},
        FieldCase{"NoSuchField", TopReply("To: a@example.org\r\n folded"), "Subject", QString()}),
    CaseName<FieldCase>);

// The value must agree with a field line of the reply before continuation lines are joined to it.
// "one" is what the Subject line holds, so it grows to "one two"; "other" matches nothing and
// comes back unchanged instead of being replaced by the field's text.
TEST(UnfoldHeaderValue, ValueThatNoFieldLineGivesStaysAsItIs) {
    const std::string reply = TopReply("Subject: one\r\n two");
    EXPECT_EQ(UnfoldHeaderValue("other", reply, "Subject"), "other");
    EXPECT_EQ(UnfoldHeaderValue("one", reply, "Subject"), "one two");
}

// ---- Raw 8-bit text: UTF-8 where valid, else the Win/Koi choice ------------

struct RawCase {
    const char* Name;
    std::string Text;
    // True applies the KOI8-R map, false reads the bytes as Windows-1251. It matters only for raw
    // bytes that are not taken as UTF-8; ASCII and encoded words come out the same either way.
    bool KoiChosen;
    QString Expected;
};

class RawText : public testing::TestWithParam<RawCase> {};

TEST_P(RawText, ReadAsUtf8OrUnderTheChoice) {
    const RawCase& c = GetParam();
    EXPECT_EQ(DecodeHeaderText(c.Text, c.KoiChosen ? Koi : Win), c.Expected);
}

TEST_P(RawText, SameThroughTheWholeReply) {
    const RawCase& c = GetParam();
    // The reply has no Content-Type line, so no declared charset can take the decision away from
    // the choice under test.
    const std::string reply = TopReply("Subject: " + c.Text + "\r\nFrom: " + c.Text);
    const TRawTextConversion& convert = c.KoiChosen ? Koi : Win;
    // None of the expected texts listed below begins or ends with a blank, so trimming changes
    // nothing for them. It matters for a new case with outer blanks, which a header value need not
    // keep.
    EXPECT_EQ(Shown(reply, "Subject", convert), c.Expected.trimmed());
    EXPECT_EQ(Shown(reply, "From", convert), c.Expected.trimmed());
}

// These bytes cannot pass for UTF-8: F0 announces a four-byte character, but D2 is no continuation
// byte. Without a declared charset they are left to the choice.
const std::string kKoiPrivet = "\xF0\xD2\xC9\xD7\xC5\xD4";  // Привет in KOI8-R
// Not UTF-8 either, as CF needs a continuation byte behind it and F0 is none.
const std::string kWinPrivet = "\xCF\xF0\xE8\xE2\xE5\xF2";  // Привет in Windows-1251

// Under Koi a byte is first mapped to Windows-1251 and then read as such: F0 becomes CF, which is
// "П", while under Win F0 stays and is "р". Being valid UTF-8 is not enough to overrule the
// choice: C5 A3 is the letter U+0163, yet under Koi it must give "её". Forms that UTF-8 forbids go
// to the choice as well, so the overlong C0 AF is read as the two Windows-1251 letters "АЇ".
INSTANTIATE_TEST_SUITE_P(
    WinKoiChoice, RawText,
    testing::Values(
        RawCase{"KoiBytesUnderKoi", kKoiPrivet, true, U("Привет")},
        RawCase{"KoiBytesUnderWin", kKoiPrivet, false, U("рТЙЧЕФ")},
        RawCase{"WinBytesUnderWin", kWinPrivet, false, U("Привет")},
        RawCase{"WinBytesUnderKoi", kWinPrivet, true, U("оПХБЕР")},
        RawCase{"KoiYoLettersUnderKoi", "\xB3\xCC\xCB\xC1 \xC9 \xA3\xD6", true, U("Ёлка и ёж")},
        // The map's own pairs of symbols: KOI8-R 0x80, 0x9A, 0x9C to Windows-1251 0x94, 0xBF, 0xB7.
        RawCase{"KoiOwnSymbolPairsUnderKoi", "\x80\x9A\x9C", true, U("”ї·")},
        RawCase{"KoiOwnSymbolPairsUnderWin", "\x80\x9A\x9C", false, U("Ђљњ")},
        RawCase{"AsciiUnderKoi", "Re: Hello, world", true, U("Re: Hello, world")},
        RawCase{"AsciiUnderWin", "Re: Hello, world", false, U("Re: Hello, world")},
        RawCase{"EmptyUnderKoi", "", true, QString()},
        RawCase{"KoiBytesBesideEncodedWord", kKoiPrivet + " =?UTF-8?B?0LzQuNGA?=", true, U("Привет мир")},
        RawCase{"KoiBytesBesideEncodedWordUnderWin", kKoiPrivet + " =?UTF-8?B?0LzQuNGA?=", false, U("рТЙЧЕФ мир")},
        RawCase{"KoiBytesInsideMalformedWord", "=?x-unknown?Q?" + kKoiPrivet + "?=", true,
                U("=?x-unknown?Q?Привет?=")},
        // Valid UTF-8 by chance, but of letters no Russian or Western mailbox
        // holds ("ţ", "ƨ"): the choice decides.
        RawCase{"KoiYoLettersThatAreUtf8UnderKoi", "\xC5\xA3", true, U("её")},
        RawCase{"WinZheYoThatAreUtf8UnderWin", "\xC6\xA8", false, U("ЖЁ")},
        RawCase{"KoiWordWithUtf8PairUnderKoi", "\xD7\xD3\xC5\xA3 \xD0\xD2\xC9\xD7\xC5\xD4", true,
                U("всеё привет")},
        RawCase{"OverlongFormIsNotUtf8", "\xC0\xAF", false, U("АЇ")},
        RawCase{"SurrogateIsNotUtf8", "\xED\xA0\x80", false, QString::fromUtf16(u"\u043D\u00A0\u0402")}),
    CaseName<RawCase>);

// Here UTF-8 wins over either choice, since its characters are ones that such mail plausibly
// holds: D0 9F is "П" under Koi and Win alike. The literal for "Grüße" is split before its "e"
// because a hex escape takes in all hex digits that follow, and \x9Fe would be one number too
// large for a char.
INSTANTIATE_TEST_SUITE_P(
    RawUtf8, RawText,
    testing::Values(
        RawCase{"Utf8UnderKoi", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", true, U("Привет")},
        RawCase{"Utf8UnderWin", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", false, U("Привет")},
        RawCase{"Utf8WithEncodedWord", "caf\xC3\xA9 =?KOI8-R?Q?=CD=C9=D2?=", true, U("café мир")},
        RawCase{"Utf8FourByteCharacter", "mail \xF0\x9F\x93\xAC", true, U("mail 📬")},
        RawCase{"Utf8DashesQuotesAndSigns", "\xE2\x80\x94 \xC2\xAB\xE2\x84\x96 5\xC2\xBB \xE2\x82\xAC", true,
                U("— «№ 5» €")},
        RawCase{"Utf8LatinOneUnderWin", "Gr\xC3\xBC\xC3\x9F" "e", false, U("Grüße")}),
    CaseName<RawCase>);

// ---- A charset that the message declares ------------------------------------

struct DeclaredCase {
    const char* Name;
    // It may hold several lines, folded ones too, but not the CRLF of the last one, which the test
    // adds.
    std::string Header;  // header lines besides the Subject line
    std::string Subject;
    // Where the declaration should decide, a case can set this against it: with koi8-r declared
    // and Win chosen, "Привет" can come only from the declaration, as the choice would give
    // "рТЙЧЕФ".
    bool KoiChosen;
    QString Expected;
};

class DeclaredCharsetText : public testing::TestWithParam<DeclaredCase> {};

TEST_P(DeclaredCharsetText, ReadsTheRawBytes) {
    const DeclaredCase& c = GetParam();
    const std::string reply = TopReply(c.Header + "\r\nSubject: " + c.Subject);
    EXPECT_EQ(Shown(reply, "Subject", c.KoiChosen ? Koi : Win), c.Expected);
}

// A declared charset comes before the UTF-8 test and the choice, but only where the bytes fit it.
// C5 A3 is "её" when koi8-r is declared and "ţ" when utf-8 is, although Koi is chosen there. An
// unknown label, us-ascii on 8-bit bytes, or utf-8 on bytes that are not UTF-8 leaves the decision
// to the choice. The field name must match as a whole: if Content-Type-X counted, its Windows-1251
// subject would be shown as "оПХБЕР".
INSTANTIATE_TEST_SUITE_P(
    ContentType, DeclaredCharsetText,
    testing::Values(
        DeclaredCase{"KoiDeclaredWinChosen", "Content-Type: text/plain; charset=koi8-r", kKoiPrivet, false,
                     U("Привет")},
        DeclaredCase{"KoiDeclaredBytesThatAreUtf8", "Content-Type: text/plain; charset=KOI8-R", "\xC5\xA3", false,
                     U("её")},
        DeclaredCase{"WinDeclaredQuotedKoiChosen", "Content-Type: text/plain; charset=\"windows-1251\"", kWinPrivet,
                     true, U("Привет")},
        DeclaredCase{"FoldedFieldLowerCaseName",
                     "content-type: text/plain;\r\n\tformat=flowed;\r\n charset=\"koi8-r\"; delsp=no", kKoiPrivet,
                     false, U("Привет")},
        DeclaredCase{"Utf8DeclaredWins", "Content-Type: text/plain; charset=utf-8", "\xC5\xA3", true, U("ţ")},
        DeclaredCase{"Utf8DeclaredButNotUtf8", "Content-Type: text/plain; charset=utf-8", kKoiPrivet, true,
                     U("Привет")},
        DeclaredCase{"AsciiDeclaredLeavesTheChoice", "Content-Type: text/plain; charset=us-ascii", kKoiPrivet, true,
                     U("Привет")},
        DeclaredCase{"UnknownCharsetLeavesTheChoice", "Content-Type: text/plain; charset=x-unknown", kWinPrivet,
                     false, U("Привет")},
        DeclaredCase{"NoCharsetParameter", "Content-Type: multipart/mixed; boundary=\"b1\"", kKoiPrivet, true,
                     U("Привет")},
        DeclaredCase{"EncodedWordKeepsItsOwnCharset", "Content-Type: text/plain; charset=koi8-r",
                     "=?UTF-8?B?0LzQuNGA?= " + kKoiPrivet, false, U("мир Привет")},
        DeclaredCase{"OtherFieldNamedAlike", "Content-Type-X: text/plain; charset=koi8-r", kWinPrivet, false,
                     U("Привет")}),
    CaseName<DeclaredCase>);

// MessageCharset takes a message without the "+OK" status line, whereas DeclaredCharset below
// takes a TOP reply that has one.
TEST(DeclaredCharset, OfAWholeMessage) {
    // The parameter stands on a continuation line, so the field has to be unfolded before charset
    // is looked for; bare LF line breaks must do as well.
    EXPECT_EQ(MessageCharset("Subject: x\nContent-Type: text/plain;\n\tcharset=koi8-r\n\nbody"), "koi8-r");
    EXPECT_EQ(MessageCharset("Subject: x\r\n\r\nContent-Type: text/plain; charset=koi8-r\r\n"), "");
    // A message that starts with a blank line has an empty header, so what looks like a field
    // behind it is already body.
    EXPECT_EQ(MessageCharset("\r\nContent-Type: text/plain; charset=koi8-r\r\n\r\nbody"), "");
    // The header may end with the text, without a line break or blank line. The label is returned
    // as written, not turned into a converter's name.
    EXPECT_EQ(MessageCharset("Content-Type: text/plain; charset=cp1251"), "cp1251");
}

TEST(DeclaredCharset, OnlyTheHeaderCounts) {
    // Here a body line does not count, unlike in the scan for Subject, where a matching body line
    // replaces the header's value.
    EXPECT_EQ(DeclaredCharset(TopReply("Subject: x", "Content-Type: text/plain; charset=koi8-r")), "");
    EXPECT_EQ(DeclaredCharset(TopReply("Content-Type: text/plain; charset=koi8-r")), "koi8-r");
    // The semicolon inside the quoted name does not end that parameter. Splitting at each
    // semicolon would cut "a;b" in two.
    EXPECT_EQ(DeclaredCharset(TopReply("Content-Type: text/plain; name=\"a;b\"; charset=cp1251")), "cp1251");
}

// ---- The UTF-8 test itself --------------------------------------------------

struct Utf8Case {
    const char* Name;
    std::string Bytes;
    // False has two meanings: the bytes break the rules of UTF-8, or they are plain ASCII, the
    // empty string included, and so give no evidence for it. True needs at least one character of
    // two or more bytes and no invalid one.
    bool NonAsciiUtf8;
};

class Utf8Check : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Check, Classifies) { EXPECT_EQ(IsNonAsciiUtf8(GetParam().Bytes), GetParam().NonAsciiUtf8); }

// Which second bytes are allowed depends on the lead byte, so the cases come in pairs on both
// sides of a limit. E0 A0 80 is U+0800, the first character that needs three bytes, while E0 9F BF
// would be U+07FF, which fits in two and is therefore overlong. ED 9F BF is U+D7FF, and ED A0 80
// would be the surrogate U+D800. F4 8F BF BF is U+10FFFF, the last code point, and F4 90 80 80
// lies beyond it. The form alone counts here, not whether mail is likely to hold the character.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, Utf8Check,
    testing::Values(Utf8Case{"Empty", "", false}, Utf8Case{"AsciiOnly", "plain text", false},
                    Utf8Case{"KoiPrivet", kKoiPrivet, false}, Utf8Case{"WinPrivet", kWinPrivet, false},
                    Utf8Case{"TwoByteLowest", "\xC2\x80", true}, Utf8Case{"TwoByteOverlong", "\xC1\xBF", false},
                    Utf8Case{"ThreeByteLowest", "\xE0\xA0\x80", true},
                    Utf8Case{"ThreeByteOverlong", "\xE0\x9F\xBF", false},
                    Utf8Case{"BelowSurrogates", "\xED\x9F\xBF", true},
                    Utf8Case{"Surrogate", "\xED\xA0\x80", false},
                    Utf8Case{"FourByteLowest", "\xF0\x90\x80\x80", true},
                    Utf8Case{"FourByteOverlong", "\xF0\x8F\xBF\xBF", false},
                    Utf8Case{"HighestCodePoint", "\xF4\x8F\xBF\xBF", true},
                    Utf8Case{"BeyondHighestCodePoint", "\xF4\x90\x80\x80", false},
                    Utf8Case{"LeadByteF5", "\xF5\x80\x80\x80", false},
                    Utf8Case{"LoneContinuation", "a\x80", false},
                    Utf8Case{"TruncatedAtEnd", "ok \xE2\x82", false},
                    Utf8Case{"ContinuationMissingInside", "\xE2\x82z", false}),
    CaseName<Utf8Case>);

}  // namespace
