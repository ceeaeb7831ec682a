// The one line every received text becomes before it leaves for a
// terminal, a notice, a tooltip or a list: no control character, no bidi
// control, at most SHORT_LINE_LIMIT characters; and so for header values
// that carry those characters inside RFC 2047 encoded words.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "HeaderText.h"
#include "ShortLine.h"

namespace {

using namespace std::string_view_literals;

// The whole of Text, NUL characters included when given as a "sv" literal.
QString U(std::u16string_view Text) { return QString::fromUtf16(Text.data(), static_cast<qsizetype>(Text.size())); }

struct LineCase {
    const char* Name;
    QString Text;
    QString Shown;
};

class ShortLineCases : public testing::TestWithParam<LineCase> {};

TEST_P(ShortLineCases, ShowsOnlyWhatIsThere) { EXPECT_EQ(ShortLine(GetParam().Text), GetParam().Shown); }

INSTANTIATE_TEST_SUITE_P(
    Table, ShortLineCases,
    testing::Values(
        LineCase{"PlainTextStays", U(u"Привет, мир"), U(u"Привет, мир")},
        LineCase{"TabAndLineBreaksBecomeBlanks", U(u"a\tb\r\nc\u2028d\u0085e"), U(u"a b  c d e")},
        LineCase{"EscapeSequencesLoseTheirEscape", U(u"\u001b[2J\u001b]0;pwned\u0007x"), U(u"[2J]0;pwnedx")},
        LineCase{"C1ControlsAndDeleteGo", U(u"a\u009b31mb\u007fc\u0000d"sv), U(u"a31mbcd")},
        LineCase{"BidiControlsGo", U(u"evil\u202Etxt.exe\u202C \u2066x\u2069\u200F"), U(u"eviltxt.exe x")},
        LineCase{"EveryEmbeddingOverrideAndIsolate",
                 U(u"\u202A1\u202B2\u202C3\u202D4\u202E5\u20666\u20677\u20688\u20699"), U(u"123456789")},
        LineCase{"JoinersStayForScriptsAndEmoji", U(u"\U0001F469\u200D\U0001F4BB \u0645\u200C\u06CC"),
                 U(u"\U0001F469\u200D\U0001F4BB \u0645\u200C\u06CC")},
        LineCase{"LoneSurrogatesGo", QString(QChar(0xD800)) + U(u"ok") + QChar(0xDC00), U(u"ok")}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ShortLine, CutsAtItsLimitWithAnEllipsis) {
    const QString exact(SHORT_LINE_LIMIT, QLatin1Char('s'));
    EXPECT_EQ(ShortLine(exact), exact);
    const QString longer(200000, QLatin1Char('s'));
    const QString shown = ShortLine(longer);
    EXPECT_EQ(shown, exact + QChar(0x2026));
    // Characters are counted, not UTF-16 units: a pair is never split.
    QString emoji;
    for (int i = 0; i < SHORT_LINE_LIMIT + 5; ++i) emoji += U(u"\U0001F600");
    const QString cut = ShortLine(emoji);
    EXPECT_EQ(cut.size(), 2 * SHORT_LINE_LIMIT + 1);
    EXPECT_EQ(cut.back(), QChar(0x2026));
    // What is removed does not count.
    EXPECT_EQ(ShortLine(QString(500, QChar(0x202E)) + exact), exact);
    EXPECT_EQ(ShortLine(U(u"abcdef"), 3), U(u"abc\u2026"));
}

// The same characters inside encoded words: decoding must not let them
// through the cleaning that follows.
TEST(ShortLine, CleansControlsInsideEncodedWords) {
    const struct {
        const char* Value;
        QString Shown;
    } cases[] = {
        // ESC [ 2 J, ESC ] 0 ; t BEL, as UTF-8 bytes in Q and B encoding.
        {"=?UTF-8?Q?a=1B[2Jb=1B]0;t=07c?=", U(u"a[2Jb]0;tc")},
        {"=?UTF-8?B?G1szMW1yZWQbWzBt?=", U(u"[31mred[0m")},
        // U+202E (E2 80 AE) and U+2066 (E2 81 A6).
        {"=?UTF-8?Q?evil=E2=80=AEtxt.exe?=", U(u"eviltxt.exe")},
        {"=?UTF-8?B?4oGmeOKBqQ==?=", U(u"x")},
        // C1 CSI (U+009B) as UTF-8; an ISO-8859-1 label is read as
        // windows-1252, where the byte 9B is a printable quote.
        {"=?UTF-8?Q?a=C2=9B31mb?=", U(u"a31mb")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        const QString decoded = DisplayHeaderValue(c.Value, std::string(), "Subject", TRawTextConversion());
        EXPECT_EQ(ShortLine(decoded), c.Shown);
    }
}

}  // namespace
