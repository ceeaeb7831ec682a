// The message reader on its own: which part is the body, how HTML becomes
// text, what attachments are listed, and malformed or huge mail that must
// give what could be read without a crash or a hang.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "MailView.h"

using namespace mailview;

namespace {

std::string Repeat(const std::string& Text, std::size_t Count) {
    std::string out;
    out.reserve(Text.size() * Count);
    for (std::size_t i = 0; i < Count; ++i) out += Text;
    return out;
}

TMessage Parse(const std::string& Message) { return ParseMessage(Message, {}); }

// A reader that shows what it was handed: "[charset|bytes]".
const TReader kShowHandedOver{
    [](std::string_view Bytes, std::string_view Charset) {
        return "[" + std::string(Charset) + "|" + std::string(Bytes) + "]";
    },
    [](std::string_view Value) { return "<" + std::string(Value) + ">"; }};

std::string Sep(const std::string& A, const std::string& B) { return A + std::string(PartSeparator) + B; }

struct HtmlCase {
    const char* Name;
    std::string Html;
    std::string Text;
};

class HtmlToTextTest : public ::testing::TestWithParam<HtmlCase> {};

TEST_P(HtmlToTextTest, GivesTheReadableText) { EXPECT_EQ(HtmlToText(GetParam().Html), GetParam().Text); }

INSTANTIATE_TEST_SUITE_P(
    Documents, HtmlToTextTest,
    ::testing::Values(
        HtmlCase{"Paragraphs", "<html><body><p>One\n  two</p><p>Three</p></body></html>", "One two\n\nThree"},
        HtmlCase{"LineBreaksAndLists", "a<br>b<ul><li>x</li><li>y</li></ul>c", "a\nb\nx\ny\n\nc"},
        HtmlCase{"ScriptsStylesAndHeadLeftOut",
                 "<html><head><title>T</title><style>p{}</style></head><body>"
                 "<script>alert(1)</script>shown<noscript>no</noscript></body></html>",
                 "shown"},
        HtmlCase{"EntitiesDecoded", "caf&eacute; &amp; &#1055;&lt;&gt;&nbsp;!", "caf\xC3\xA9 & \xD0\x9F<>\xC2\xA0!"},
        HtmlCase{"PreKeepsItsLines", "<pre>a  b\n c</pre>d", "a  b\n c\n\nd"},
        HtmlCase{"ImagesGiveNothing", "x<img src=\"http://example.com/track.png\">y", "xy"},
        HtmlCase{"UnclosedTagsRecovered", "<div><b>bold<i>both</div>after", "boldboth\n\nafter"},
        HtmlCase{"Empty", "", ""}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ParseMessageTest, PlainPartIsTheBodyOfAnAlternative) {
    const TMessage m = Parse(
        "From: a@example.org\r\nSubject: =?UTF-8?B?0J/RgNC40LLQtdGC?=\r\n"
        "Content-Type: multipart/alternative; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>html</p>\r\n"
        "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nplain\r\n--b--\r\n");
    EXPECT_EQ(m.From, "a@example.org");
    EXPECT_EQ(m.Subject, "=?UTF-8?B?0J/RgNC40LLQtdGC?=");  // raw: the window decodes headers
    EXPECT_EQ(m.BodyKind, TBodyKind::Plain);
    EXPECT_EQ(m.Body, "plain");  // the line break before a boundary is the boundary's
    EXPECT_TRUE(m.Attachments.empty());
}

TEST(ParseMessageTest, FoldedHeaderValuesAreJoined) {
    const TMessage m = Parse("To: a@example.org,\r\n\tb@example.org\r\nCc:  c@example.org \r\n\r\nx");
    EXPECT_EQ(m.To, "a@example.org,\tb@example.org");
    EXPECT_EQ(m.Cc, "c@example.org");
}

// The reader makes no charset decision: the caller's reading gets the bytes
// and the charset as the message writes them.
TEST(ParseMessageTest, TextGoesThroughTheCallerReading) {
    const std::string undeclared = "Subject: x\r\n\r\n\xF0\xD2\xC9";
    EXPECT_EQ(ParseMessage(undeclared, kShowHandedOver).Body, "[|\xF0\xD2\xC9]");
    // Without one: the bytes as they are.
    EXPECT_EQ(Parse(undeclared).Body, "\xF0\xD2\xC9");
    const std::string declared = "Content-Type: text/plain; charset=\"X-No-Such\"\r\n\r\n\xE9";
    EXPECT_EQ(ParseMessage(declared, kShowHandedOver).Body, "[X-No-Such|\xE9]");
}

// Names: RFC 2231 values with their charset through the text reading, plain
// ones through the header reading.
TEST(ParseMessageTest, FileNamesGoThroughTheCallerReading) {
    const TMessage m = ParseMessage(
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: application/pdf\r\n"
        "Content-Disposition: attachment; filename*=win-1251'ru'%CF%F0.pdf\r\n\r\nx\r\n"
        "--b\r\nContent-Type: application/pdf; name=\"=?koi8-r?B?8NI=?=.pdf\"\r\n\r\ny\r\n"
        "--b\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment;\r\n"
        " filename*0*=\"Frank's\"; filename*1*=\" Letter.pdf\"\r\n\r\nz\r\n--b--\r\n",
        kShowHandedOver);
    ASSERT_EQ(m.Attachments.size(), 3u);
    EXPECT_EQ(m.Attachments[0].Name, "[win-1251|\xCF\xF0.pdf]");
    EXPECT_EQ(m.Attachments[1].Name, "<=?koi8-r?B?8NI=?=.pdf>");
    EXPECT_EQ(m.Attachments[2].Name, "[|Frank's Letter.pdf]");
}

TEST(ParseMessageTest, AttachmentsAreListedWithDecodedNamesAndData) {
    const TMessage m = Parse(
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n"
        "--b\r\nContent-Type: application/pdf\r\n"
        "Content-Disposition: attachment; filename*=UTF-8''%D0%BE%D1%82%D1%87%D1%91%D1%82.pdf\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0x\r\n"
        "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\ninner body\r\n--b--\r\n");
    EXPECT_EQ(m.Body, "see attached");
    ASSERT_EQ(m.Attachments.size(), 2u);
    EXPECT_EQ(m.Attachments[0].Name, "\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.pdf");
    EXPECT_EQ(m.Attachments[0].ContentType, "application/pdf");
    EXPECT_EQ(m.Attachments[0].Data, "%PDF-1");
    EXPECT_EQ(m.Attachments[1].ContentType, "message/rfc822");
    EXPECT_NE(m.Attachments[1].Data.find("inner body"), std::string::npos);
}

// HTML parts: another version of the body is left out; any other is shown
// in its place in the body, after a separator.
struct HtmlPartCase {
    const char* Name;
    std::string Parts;  // the body of a multipart/mixed with boundary "m"
    std::string Body;
    std::vector<std::string> Attachments;  // "type:data" in order
};

std::string HtmlPart(const std::string& Text) { return "Content-Type: text/html\r\n\r\n" + Text + "\r\n"; }
std::string PlainPart(const std::string& Text) { return "Content-Type: text/plain\r\n\r\n" + Text + "\r\n"; }

void PrintTo(const HtmlPartCase& Case, std::ostream* Out) { *Out << Case.Name; }

class HtmlPartTest : public ::testing::TestWithParam<HtmlPartCase> {};

TEST_P(HtmlPartTest, IsTheBodyAnAlternativeOrFollowsIt) {
    const HtmlPartCase& c = GetParam();
    const TMessage m = Parse("Content-Type: multipart/mixed; boundary=m\r\n\r\n" + c.Parts + "--m--\r\n");
    EXPECT_EQ(m.Body, c.Body);
    std::vector<std::string> listed;
    for (const TAttachment& a : m.Attachments) listed.push_back(a.ContentType + ":" + a.Data);
    EXPECT_EQ(listed, c.Attachments);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, HtmlPartTest,
    ::testing::Values(
        HtmlPartCase{"BesideAPlainBody", "--m\r\n" + PlainPart("text") + "--m\r\n" + HtmlPart("<p>page</p>"),
                     Sep("text", "page"), {}},
        HtmlPartCase{"BeforeAPlainBody",
                     "--m\r\n" + HtmlPart("<b>first</b>") + "--m\r\n" + PlainPart("text") +
                         "--m\r\nContent-Type: application/pdf\r\n\r\n%PDF\r\n",
                     Sep("first", "text"), {"application/pdf:%PDF"}},
        HtmlPartCase{"SecondOfTwoHtmlParts", "--m\r\n" + HtmlPart("<p>one</p>") + "--m\r\n" + HtmlPart("<p>two</p>"),
                     Sep("one", "two"), {}},
        HtmlPartCase{"AfterAnAlternative",
                     "--m\r\nContent-Type: multipart/alternative; boundary=a\r\n\r\n--a\r\n" + PlainPart("text") +
                         "--a\r\n" + HtmlPart("<p>text</p>") + "--a--\r\n--m\r\n" + HtmlPart("<p>more</p>"),
                     Sep("text", "more"), {}},
        HtmlPartCase{"RelatedInAnAlternative",
                     "--m\r\nContent-Type: multipart/alternative; boundary=a\r\n\r\n--a\r\n" + PlainPart("text") +
                         "--a\r\nContent-Type: multipart/related; boundary=r\r\n\r\n--r\r\n" +
                         HtmlPart("<img src=\"cid:i\">") +
                         "--r\r\nContent-Type: image/png\r\n\r\nPNG\r\n--r--\r\n--a--\r\n",
                     "text", {"image/png:PNG"}},
        HtmlPartCase{"HtmlBodyOfAnAlternative",
                     "--m\r\nContent-Type: multipart/alternative; boundary=a\r\n\r\n--a\r\n" + HtmlPart("<p>one</p>") +
                         "--a\r\n" + HtmlPart("<p>one again</p>") + "--a--\r\n--m\r\n" + HtmlPart("<p>two</p>"),
                     Sep("one", "two"), {}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Hostile mail: each gives a view of what could be read.
TEST(HostileMailTest, UnterminatedBoundaryKeepsTheTextRead) {
    const TMessage m = Parse(
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nstill here\r\n");
    EXPECT_NE(m.Body.find("still here"), std::string::npos);
}

// Count multiparts, each the first part of the one around it; the innermost
// holds the text "deep" (Count levels down), the outermost a text "after" too.
std::string NestedMultiparts(std::size_t Count) {
    std::string message = "Subject: nested\r\nContent-Type: multipart/mixed; boundary=b0\r\n\r\n";
    for (std::size_t i = 1; i < Count; ++i) {
        message += "--b" + std::to_string(i - 1) + "\r\nContent-Type: multipart/mixed; boundary=b" +
                   std::to_string(i) + "\r\n\r\n";
    }
    message += "--b" + std::to_string(Count - 1) + "\r\nContent-Type: text/plain\r\n\r\ndeep\r\n";
    for (std::size_t i = Count - 1; i >= 1; --i) message += "--b" + std::to_string(i) + "--\r\n";
    return message + "--b0\r\nContent-Type: text/plain\r\n\r\nafter\r\n--b0--\r\n";
}

// Nesting is followed down to the limit; a part deeper still is left out
// (the message can be saved whole), and the rest is read.
TEST(HostileMailTest, NestingIsFollowedDownToTheLimit) {
    const TMessage within = Parse(NestedMultiparts(MaxDepth));
    EXPECT_EQ(within.Body, Sep("deep", "after"));
    EXPECT_TRUE(within.Attachments.empty());

    const TMessage beyond = Parse(NestedMultiparts(MaxDepth + 1));
    EXPECT_EQ(beyond.Body, "after");
    EXPECT_TRUE(beyond.Attachments.empty());
}

TEST(HostileMailTest, TenThousandNestedMultipartsEnd) {
    const TMessage m = Parse(NestedMultiparts(10000));
    EXPECT_EQ(m.Subject, "nested");
    EXPECT_EQ(m.BodyKind, TBodyKind::Plain);
    EXPECT_EQ(m.Body, "after");
    EXPECT_TRUE(m.Attachments.empty());
}

TEST(HostileMailTest, ManyPartsAreCappedAtTheLimit) {
    std::string message = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
    message += Repeat("--b\r\nContent-Type: application/octet-stream\r\n\r\nx\r\n", 3 * MaxParts);
    message += "--b--\r\n";
    const TMessage m = Parse(message);
    EXPECT_GT(m.Attachments.size(), 0u);
    EXPECT_LE(m.Attachments.size(), MaxParts);
}

TEST(HostileMailTest, AbsurdHeaderLinesAreRead) {
    const std::string subject = Repeat("x", 4 * 1024 * 1024);
    const TMessage m = Parse("Subject: " + subject + "\r\n" + Repeat("X-Fold: a\r\n b\r\n", 20000) + "\r\nbody");
    EXPECT_EQ(m.Subject, subject);
    EXPECT_EQ(m.Body, "body");
}

TEST(HostileMailTest, InvalidBase64GivesWhatDecodes) {
    const TMessage m = Parse(
        "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "aGVs!!bG8=\r\n====\r\n\x01\x02\r\n");
    EXPECT_EQ(m.Body.substr(0, 5), "hello");
}

TEST(HostileMailTest, NoHeaderAtAll) {
    const TMessage m = Parse(Repeat(std::string("\x00\xFF garbage ", 11), 1000));
    EXPECT_NE(m.Body.find("garbage"), std::string::npos);
}

TEST(HostileMailTest, DeeplyNestedHtmlEnds) {
    // Far deeper than the HTML parser follows by default: the text inside
    // and after the nesting is still read.
    const std::string html =
        "first" + Repeat("<div><span>", 20000) + "deep" + Repeat("</span></div>", 20000) + "last";
    const TMessage m = Parse("Content-Type: text/html; charset=utf-8\r\n\r\n" + html);
    EXPECT_EQ(m.BodyKind, TBodyKind::Html);
    EXPECT_EQ(m.Body, HtmlToText("first<div><span>deep</span></div>last"));
    EXPECT_NE(m.Body.find("deep"), std::string::npos);
}

}  // namespace
