// Messages as the message view reads them, through the function it fills
// itself from: small messages shaped like real mailers' output, each with
// the words its body must show under "Koi" and under "Win" and the names of
// its attachments. Mislabelled charsets, bodies without a Content-Type,
// inline parts with a file name, a list's footer beside the message,
// multipart/related with a start part, invalid Content-Types and RFC 2231
// names, beside the shapes that were read right before.

#include <gtest/gtest.h>

#include <QString>
#include <ostream>
#include <string>
#include <vector>

#include "HeaderText.h"
#include "KoiTable.h"
#include "MailView.h"
#include "MessageView.h"
#include "ReplyParsing.h"

namespace {

std::string Utf8(const QString& Text) { return Text.toStdString(); }

// Russian text in the code pages mailers send it in.
const std::string kKoiSentence =  // "Привет, Иван! Встреча в четверг в 10:00."
    "\xF0\xD2\xC9\xD7\xC5\xD4, \xE9\xD7\xC1\xCE! \xF7\xD3\xD4\xD2\xC5\xDE\xC1 \xD7 \xDE\xC5\xD4\xD7\xC5\xD2\xC7 \xD7 "
    "10:00.";
// The same word in KOI8-R, Windows-1251 and Mac Cyrillic. The last two differ only in the capital
// letter, CF against 8F, so that one byte shows whether the Mac label was followed.
const std::string kKoiPrivet = "\xF0\xD2\xC9\xD7\xC5\xD4";
const std::string kWinPrivet = "\xCF\xF0\xE8\xE2\xE5\xF2";
const std::string kMacPrivet = "\x8F\xF0\xE8\xE2\xE5\xF2";

// Fields is either empty or a run of whole lines, each with its own line break. The break added
// after it makes the empty line that ends the header, so a missing break in Fields would join the
// body to the header.
std::string Header(const std::string& Fields) {
    return "From: sender@example.org\r\nTo: you@example.org\r\nSubject: test\r\n" + Fields + "\r\n";
}

// An empty ContentType leaves the field out altogether, which is how the undeclared cases are
// made; it does not write a field with an empty value.
std::string Plain(const std::string& ContentType, const std::string& Body) {
    return Header(ContentType.empty() ? "" : "Content-Type: " + ContentType + "\r\n") + Body + "\r\n";
}

// One message with what both readings must give. Where KoiWords and WinWords differ, the user's
// choice is expected to decide the charset; where they are equal, the label or the bytes
// themselves must decide it.
struct ReadingCase {
    // Also becomes part of the test's name, so it must be unique within its suite and hold only
    // letters, digits and underscores.
    const char* Name;
    std::string Message;
    std::vector<std::string> KoiWords;  // in the body, in this order (UTF-8)
    std::vector<std::string> WinWords;
    // Compared in full: an empty list means no attachment at all, while {""} means one attachment
    // that has no name.
    std::vector<std::string> Attachments;  // names, in order
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of the raw bytes of the struct.
void PrintTo(const ReadingCase& Case, std::ostream* Out) { *Out << Case.Name; }

// Every word in Body, in order, each after the one before.
void ExpectWordsInOrder(const QString& Body, const std::vector<std::string>& Words, const char* Choice) {
    // The next search starts one character past the start of the word just found, so a repeated
    // word needs a second occurrence. A missing word is reported without moving this position, and
    // the words after it are still checked.
    qsizetype from = 0;
    for (const std::string& word : Words) {
        const qsizetype at = Body.indexOf(QString::fromStdString(word), from);
        EXPECT_GE(at, 0) << Choice << ": \"" << word << "\" not in (or not after the words before it in) \""
                         << Utf8(Body) << "\"";
        if (at >= 0) from = at + 1;
    }
}

class MessageReading : public testing::TestWithParam<ReadingCase> {};

// Reads each message twice, once for each choice. The expected words may depend on the choice, but
// the attachment names must come out the same both times.
TEST_P(MessageReading, ShowsTheBodyAndTheAttachments) {
    const ReadingCase& c = GetParam();
    for (const bool koi : {true, false}) {
        const TShownMessage shown = ReadMessage(c.Message, koi);
        ExpectWordsInOrder(shown.Body, koi ? c.KoiWords : c.WinWords, koi ? "Koi" : "Win");
        std::vector<std::string> names;
        for (const TShownMessage::TAttachment& attachment : shown.Attachments) names.push_back(Utf8(attachment.Name));
        EXPECT_EQ(names, c.Attachments) << (koi ? "Koi" : "Win");
    }
}

// Builds a multipart message with the boundary "b1". Each part brings its own header lines, empty
// line and body but no final line break, as that is added here and belongs to the next boundary.
// Parameters follows the boundary directly and so must begin with a semicolon, as in ";
// start=...".
std::string Mixed(const std::vector<std::string>& Parts, const std::string& Type = "multipart/mixed",
                  const std::string& Parameters = "") {
    std::string message = Header("MIME-Version: 1.0\r\nContent-Type: " + Type + "; boundary=\"b1\"" + Parameters + "\r\n");
    for (const std::string& part : Parts) message += "--b1\r\n" + part + "\r\n";
    return message + "--b1--\r\n";
}

// Labels that are wrong, unknown or unusual. Bytes that the label cannot explain fall to the
// user's choice: in WinLabelledUtf8 the byte CF would open a two-byte UTF-8 character, but F0
// cannot continue it, so CF F0 E8 must read as "оПХ" under Koi and "При" under Win. Known aliases
// such as win-1251 must give "Привет" under both. In RelatedWithStart the picture comes first, yet
// the part named by start is the body and the picture is listed without a name.
INSTANTIATE_TEST_SUITE_P(
    FaultsOfRealMail, MessageReading,
    testing::Values(
        ReadingCase{"KoiLabelledUsAscii", Plain("text/plain; charset=us-ascii", kKoiSentence),
                    {"Привет, Иван! Встреча в четверг в 10:00."},
                    {"рТЙЧЕФ, йЧБО! чУФТЕЮБ Ч ЮЕФЧЕТЗ Ч 10:00."},
                    {}},
        ReadingCase{"WinLabelledUtf8", Plain("text/plain; charset=utf-8", kWinPrivet + " world"),
                    {"оПХБЕР world"}, {"Привет world"}, {}},
        ReadingCase{"WinLabelledUnknown", Plain("text/plain; charset=x-unknown", kWinPrivet), {"оПХБЕР"},
                    {"Привет"}, {}},
        ReadingCase{"InlineTextWithFileName",
                    Mixed({"Content-Type: text/plain; charset=us-ascii\r\n"
                           "Content-Disposition: inline; filename=\"message.txt\"\r\n\r\nSee you on Monday."}),
                    {"See you on Monday."}, {"See you on Monday."}, {"message.txt"}},
        ReadingCase{"Utf8WithoutContentType",
                    "Subject: Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F" "e\r\n\r\nSch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F" "e aus Wien\r\n",
                    {"Schöne Grüße aus Wien"}, {"Schöne Grüße aus Wien"}, {}},
        ReadingCase{"Latin1Label", Plain("text/plain; charset=latin-1", "Cr\xE8me br\xFBl\xE9" "e"), {"Crème brûlée"},
                    {"Crème brûlée"}, {}},
        ReadingCase{"Win1251Label", Plain("text/plain; charset=win-1251", kWinPrivet), {"Привет"}, {"Привет"}, {}},
        ReadingCase{"XCp1251Label", Plain("text/plain; charset=x-cp1251", kWinPrivet), {"Привет"}, {"Привет"}, {}},
        ReadingCase{"Cp1251DashLabel", Plain("text/plain; charset=\"CP-1251\"", kWinPrivet), {"Привет"}, {"Привет"},
                    {}},
        ReadingCase{"MacCyrillicLabel", Plain("text/plain; charset=x-mac-cyrillic", kMacPrivet), {"Привет"},
                    {"Привет"}, {}},
        ReadingCase{"ContentTypeWithoutSubtype", Plain("text; charset=us-ascii", "Hello, world."), {"Hello, world."},
                    {"Hello, world."}, {}},
        ReadingCase{"ListFooterAfterHtmlMessage",
                    Mixed({"Content-Type: text/html; charset=utf-8\r\n\r\n<p>The meeting moves to Friday.</p>",
                           "Content-Type: text/plain; charset=us-ascii\r\n\r\n"
                           "To unsubscribe, write to list-request@example.org"}),
                    {"The meeting moves to Friday.", "----", "To unsubscribe"},
                    {"The meeting moves to Friday.", "----", "To unsubscribe"},
                    {}},
        ReadingCase{"RelatedWithStart",
                    Mixed({"Content-Type: image/png\r\nContent-ID: <logo@x>\r\n\r\nPNG",
                           "Content-Type: text/html; charset=utf-8\r\nContent-ID: <root@x>\r\n\r\n"
                           "<p>Root <img src=\"cid:logo@x\"> text</p>"},
                          "multipart/related", "; type=\"text/html\"; start=\"<root@x>\""),
                    {"Root text"}, {"Root text"}, {""}},
        ReadingCase{"Rfc2231ContinuationWithoutCharset",
                    Mixed({"Content-Type: text/plain\r\n\r\nLetter attached.",
                           "Content-Type: application/octet-stream\r\nContent-Disposition: attachment;\r\n"
                           " filename*0*=\"Frank's\"; filename*1*=\" Letter.txt\"\r\n\r\nx"}),
                    {"Letter attached."}, {"Letter attached."}, {"Frank's Letter.txt"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A correct declaration must win over the choice, and only undeclared bytes may follow it:
// KoiUndeclared gives "Привет" under Koi but "рТЙЧЕФ" under Win, while KoiDeclared gives "Привет"
// twice. The base64 text z/Do4uXy stands for the bytes CF F0 E8 E2 E5 F2, the Windows-1251 form of
// the same word. ForwardedMessage expects the inner message as one attachment without a name.
INSTANTIATE_TEST_SUITE_P(
    ReadRightBefore, MessageReading,
    testing::Values(
        ReadingCase{"KoiDeclared", Plain("text/plain; charset=koi8-r", kKoiPrivet), {"Привет"}, {"Привет"}, {}},
        ReadingCase{"KoiUndeclared", Plain("", kKoiPrivet), {"Привет"}, {"рТЙЧЕФ"}, {}},
        ReadingCase{"WinUndeclared", Plain("", kWinPrivet), {"оПХБЕР"}, {"Привет"}, {}},
        ReadingCase{"WinBase64Declared",
                    Header("Content-Type: text/plain; charset=windows-1251\r\nContent-Transfer-Encoding: base64\r\n") +
                        "z/Do4uXy\r\n",
                    {"Привет"}, {"Привет"}, {}},
        ReadingCase{"Utf8QuotedPrintableHtmlOnly",
                    Header("Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n") +
                        "<p>=D0=9F=D1=80=D0=B8=D0=B2=D0=B5=D1=82</p>\r\n",
                    {"Привет"}, {"Привет"}, {}},
        ReadingCase{"AlternativeShowsThePlainVersion",
                    Mixed({"Content-Type: text/plain; charset=utf-8\r\n\r\nplain version",
                           "Content-Type: text/html; charset=utf-8\r\n\r\n<p>html version</p>"},
                          "multipart/alternative"),
                    {"plain version"}, {"plain version"}, {}},
        ReadingCase{"AttachmentWithUtf8Name",
                    Mixed({"Content-Type: text/plain; charset=utf-8\r\n\r\nsee attached",
                           "Content-Type: application/pdf\r\n"
                           "Content-Disposition: attachment; filename*=UTF-8''%D0%BE%D1%82%D1%87%D1%91%D1%82.pdf\r\n"
                           "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0x"}),
                    {"see attached"}, {"see attached"}, {"отчёт.pdf"}},
        ReadingCase{"AttachmentWithEncodedWordName",
                    Mixed({"Content-Type: text/plain\r\n\r\nsee attached",
                           "Content-Type: application/pdf; name=\"=?koi8-r?B?8NLJ18XU?=.pdf\"\r\n"
                           "Content-Disposition: attachment\r\n\r\nx"}),
                    {"see attached"}, {"see attached"}, {"Привет.pdf"}},
        ReadingCase{"ForwardedMessage",
                    Mixed({"Content-Type: text/plain\r\n\r\nforwarded below",
                           "Content-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\ninner body"}),
                    {"forwarded below"}, {"forwarded below"}, {""}},
        ReadingCase{"AttachmentByDisposition",
                    Mixed({"Content-Type: text/plain\r\n\r\nthe body",
                           "Content-Type: text/plain\r\nContent-Disposition: attachment; filename=\"notes.txt\"\r\n\r\n"
                           "not shown"}),
                    {"the body"}, {"the body"}, {"notes.txt"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A text the disposition makes an attachment is not shown.
TEST(MessageReadingDetails, AttachedTextIsNotShown) {
    // The cases above prove only that expected words are present, so the absence of the attached
    // text needs a check of its own. All of the text is ASCII, which reads alike under both
    // choices, so one reading is enough.
    const TShownMessage shown = ReadMessage(
        Mixed({"Content-Type: text/plain\r\n\r\nthe body",
               "Content-Type: text/plain\r\nContent-Disposition: attachment; filename=\"n.txt\"\r\n\r\nnot shown"}),
        true);
    EXPECT_FALSE(shown.Body.contains(QStringLiteral("not shown")));
}

// Bytes that fit no reading are shown as U+FFFD, one for each.
TEST(MessageReadingDetails, UnfitBytesAreReplacedNotDropped) {
    // 0x98 has no character in Windows-1251.
    const TShownMessage shown = ReadMessage(Plain("", "a\x98z " + kWinPrivet), false);
    // The byte 98 is no UTF-8 character on its own either, so "a", 98, "z" must become "a",
    // U+FFFD, "z" with both neighbours kept, and the word after it must still be read as
    // Windows-1251. Trimming removes the line break that Plain adds.
    EXPECT_EQ(Utf8(shown.Body.trimmed()), "a\uFFFDz Привет");
}

// The view and the grid read the same header the same way.
struct SameHeaderCase {
    const char* Name;
    // Lines are separated by CRLF, but the last one has no break of its own, because the test adds
    // it together with the empty line that ends the header.
    std::string Fields;  // header lines, the Subject among them
};

void PrintTo(const SameHeaderCase& Case, std::ostream* Out) { *Out << Case.Name; }

// Sends one header down two paths, ReadMessage for the view and DecodeTopLines with
// DisplayHeaderValue for the grid. It checks only that they agree, not which text they agree on.
class SameHeaderReading : public testing::TestWithParam<SameHeaderCase> {};

TEST_P(SameHeaderReading, InTheViewAsInTheGrid) {
    const SameHeaderCase& c = GetParam();
    const std::string message = c.Fields + "\r\n\r\nbody\r\n";
    // Shaped like a POP3 multi-line answer: a status line, the message, then a line holding a
    // single dot. The message has to end in a line break so that the dot stands on a line of its
    // own. No line in these cases begins with a dot, so none has to be doubled.
    const std::string reply = "+OK\r\n" + message + ".\r\n";
    const pop3::TopHeader top = pop3::DecodeTopLines(reply);
    for (const bool koi : {true, false}) {
        // Both branches are wrapped in TRawTextConversion because the conditional operator needs a
        // common type. The grid is handed a converter only for Koi; for Win it gets a
        // default-constructed one, matching the koi flag passed to ReadMessage below.
        const TRawTextConversion convert = koi ? TRawTextConversion(&KoiToWin1251) : TRawTextConversion();
        const QString grid = DisplayHeaderValue(top.Subj, reply, "Subject", convert);
        EXPECT_EQ(Utf8(ReadMessage(message, koi).Subject), Utf8(grid)) << (koi ? "Koi" : "Win");
    }
}

// Folded mixes two encodings in one value: an encoded word in UTF-8, then a continuation line of
// raw KOI8-R bytes. The literal in Utf8Raw is split before its last "e", as in some cases above,
// because a hex escape takes in every hex digit after it and "\x9Fe" would be read as a single,
// too large number.
INSTANTIATE_TEST_SUITE_P(
    Subjects, SameHeaderReading,
    testing::Values(SameHeaderCase{"KoiRaw", "Subject: " + kKoiPrivet},
                    SameHeaderCase{"Utf8Raw", "Subject: Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F" "e"},
                    SameHeaderCase{"DeclaredKoi", "Content-Type: text/plain; charset=koi8-r\r\nSubject: " + kKoiPrivet},
                    SameHeaderCase{"MislabelledAscii", "Content-Type: text/plain; charset=us-ascii\r\nSubject: " +
                                                           kKoiPrivet},
                    SameHeaderCase{"AliasLabel", "Content-Type: text/plain; charset=win-1251\r\nSubject: " + kWinPrivet},
                    SameHeaderCase{"Folded", "Subject: =?UTF-8?B?0J/RgNC40LLQtdGC?=\r\n " + kKoiPrivet},
                    SameHeaderCase{"EncodedWordAliasCharset", "Subject: =?win-1251?B?z/Do4uXy?="}),
    [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
