// The text rule alone: charset labels as mailers write them, the declared
// charset only when the bytes fit it, UTF-8, the Win/Koi choice, and bytes
// that fit nothing shown as U+FFFD.

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "CharsetNames.h"
#include "KoiTable.h"
#include "TextReading.h"

namespace {

struct NameCase {
    const char* Label;
    const char* Name;  // empty: unknown
};

void PrintTo(const NameCase& Case, std::ostream* Out) { *Out << '"' << Case.Label << '"'; }

class CharsetLabel : public testing::TestWithParam<NameCase> {};

TEST_P(CharsetLabel, NamesTheConverter) { EXPECT_EQ(CharsetName(GetParam().Label), GetParam().Name); }

INSTANTIATE_TEST_SUITE_P(
    Labels, CharsetLabel,
    testing::Values(NameCase{"utf-8", "UTF-8"}, NameCase{"UTF8", "UTF-8"}, NameCase{" koi8-r ", "KOI8-R"},
                    NameCase{"koi", "KOI8-R"}, NameCase{"koi8-u", "KOI8-U"}, NameCase{"windows-1251", "WINDOWS-1251"},
                    NameCase{"cp1251", "WINDOWS-1251"}, NameCase{"x-cp1251", "WINDOWS-1251"},
                    NameCase{"win-1251", "WINDOWS-1251"}, NameCase{"CP-1251", "WINDOWS-1251"},
                    NameCase{"win1250", "WINDOWS-1250"}, NameCase{"x-mac-cyrillic", "MAC-CYRILLIC"},
                    NameCase{"latin-1", "WINDOWS-1252"}, NameCase{"ISO-8859-1", "WINDOWS-1252"},
                    NameCase{"iso-8859-5", "ISO-8859-5"}, NameCase{"cp866", "IBM866"}, NameCase{"gb2312", "GB18030"},
                    NameCase{"ks_c_5601-1987", "CP949"}, NameCase{"us-ascii", "US-ASCII"},
                    // Names the converter knows beyond the table.
                    NameCase{"utf-7", "utf-7"},
                    // Unknown, or carrying converter options: nothing.
                    NameCase{"x-unknown", ""}, NameCase{"", ""}, NameCase{"utf-8//IGNORE", ""},
                    NameCase{"koi8-r//TRANSLIT", ""}, NameCase{"cp12510", ""}),
    [](const auto& Info) {
        std::string name;
        for (const char c : std::string(Info.param.Label)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return "L" + std::to_string(Info.index) + "_" + name;
    });

const std::string kKoiPrivet = "\xF0\xD2\xC9\xD7\xC5\xD4";
const std::string kWinPrivet = "\xCF\xF0\xE8\xE2\xE5\xF2";
const std::string kUtf8Privet = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";

struct RuleCase {
    const char* Name;
    std::string Bytes;
    const char* Charset;
    bool Koi;
    std::string Expected;  // UTF-8
};

class TextRule : public testing::TestWithParam<RuleCase> {};

TEST_P(TextRule, ReadsTheBytes) {
    const RuleCase& c = GetParam();
    const TRawTextConversion convert = c.Koi ? TRawTextConversion(&KoiToWin1251) : TRawTextConversion();
    EXPECT_EQ(ReadText(c.Bytes, c.Charset, convert), c.Expected);
    // Choosing and applying apart gives the same.
    EXPECT_EQ(ReadAs(ChooseReading(c.Bytes, c.Charset), c.Bytes, convert), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Readings, TextRule,
    testing::Values(
        RuleCase{"DeclaredFits", kKoiPrivet, "koi8-r", false, "Привет"},
        RuleCase{"DeclaredByAlias", kWinPrivet, "win-1251", true, "Привет"},
        RuleCase{"AsciiLabelDoesNotHoldEightBits", kKoiPrivet, "us-ascii", true, "Привет"},
        RuleCase{"AsciiLabelUnderWin", kKoiPrivet, "us-ascii", false, "рТЙЧЕФ"},
        RuleCase{"Utf8LabelOnWin1251", kWinPrivet, "utf-8", false, "Привет"},
        RuleCase{"UnknownLabel", kWinPrivet, "x-unknown", false, "Привет"},
        RuleCase{"UndeclaredUtf8", kUtf8Privet, "", true, "Привет"},
        RuleCase{"MislabelledUtf8", kUtf8Privet, "us-ascii", true, "Привет"},
        // One stray byte among many UTF-8 letters: still UTF-8, the byte as U+FFFD.
        RuleCase{"Utf8WithAStrayByte", kUtf8Privet + kUtf8Privet + "\xFF" + kUtf8Privet, "utf-8", true,
                 "ПриветПривет\uFFFDПривет"},
        // No character in Windows-1251 at 0x98: U+FFFD, nothing dropped.
        RuleCase{"UnfitByteUnderWin", "a\x98" "b", "", false, "a\uFFFDb"},
        RuleCase{"AsciiStaysWhateverTheChoice", "plain text", "", true, "plain text"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The converter goes on behind a byte that does not fit, and a sequence
// cut off at the end is one U+FFFD too; each is counted.
TEST(ConvertToUtf8, ReplacesAndCountsWhatDoesNotFit) {
    std::size_t misfits = 0;
    EXPECT_EQ(ConvertToUtf8(std::string("\x04\x1F\xD8", 3), "UTF-16BE", &misfits), "\xD0\x9F\uFFFD");
    EXPECT_EQ(misfits, 1u);
    EXPECT_EQ(ConvertToUtf8("a\x80\x81z", "US-ASCII", &misfits), "a\uFFFD\uFFFDz");
    EXPECT_EQ(misfits, 2u);
    EXPECT_EQ(ConvertToUtf8("\xC1\xC2", "x-no-such", &misfits), "\uFFFD\uFFFD");
    EXPECT_EQ(misfits, 2u);
}

}  // namespace
