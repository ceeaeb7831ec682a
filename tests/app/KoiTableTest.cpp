// The KOI8-R map: the known pairs, bytes below 0x80 untouched, and the whole
// table a one-to-one map of 0x80 to 0xFF whose letters agree with ICU's own
// KOI8-R and Windows-1251 code pages.

#include <gtest/gtest.h>

#include <QStringDecoder>
#include <set>

#include "KoiTable.h"

namespace {

struct KoiCase {
    const char* Name;
    std::string Koi;
    std::string Win;
};

class KoiPairs : public ::testing::TestWithParam<KoiCase> {};

TEST_P(KoiPairs, Convert) { EXPECT_EQ(KoiToWin1251(GetParam().Koi), GetParam().Win); }

INSTANTIATE_TEST_SUITE_P(
    Table, KoiPairs,
    ::testing::Values(KoiCase{"Empty", "", ""},
                      KoiCase{"AsciiAndLineEnds", "From: a@b\r\nSubject: x\r\n", "From: a@b\r\nSubject: x\r\n"},
                      KoiCase{"Privet", "\xF0\xD2\xC9\xD7\xC5\xD4", "\xCF\xF0\xE8\xE2\xE5\xF2"},
                      KoiCase{"CapitalYo", "\xB3", "\xA8"}, KoiCase{"SmallYo", "\xA3", "\xB8"},
                      KoiCase{"OwnPair80", "\x80", "\x94"}, KoiCase{"OwnPair9A", "\x9A", "\xBF"},
                      KoiCase{"OwnPair9C", "\x9C", "\xB7"},
                      // Text that already is Windows-1251 is converted all the same.
                      KoiCase{"Win1251IsConvertedToo", "\xCF\xF0\xE8\xE2\xE5\xF2", "\xEE\xCF\xD5\xC1\xC5\xD0"},
                      KoiCase{"ZeroBytesStay", std::string("a\0\xF0", 3), std::string("a\0\xCF", 3)}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(KoiTable, IsAOneToOneMapOfTheHighHalf) {
    std::set<unsigned char> seen(KoiTable.begin(), KoiTable.end());
    EXPECT_EQ(seen.size(), 128u);
    EXPECT_EQ(*seen.begin(), 0x80);
    std::set<unsigned char> results;
    for (int c = 0; c < 256; ++c) {
        const std::string out = KoiToWin1251(std::string(1, static_cast<char>(c)));
        ASSERT_EQ(out.size(), 1u);
        const auto b = static_cast<unsigned char>(out[0]);
        if (c < 0x80) {
            EXPECT_EQ(b, c);
        } else {
            EXPECT_GE(b, 0x80);
        }
        results.insert(b);
    }
    EXPECT_EQ(results.size(), 256u);
}

// The 66 letters (А to я, Ё and ё) are the same characters in both code pages.
TEST(KoiTable, LettersAgreeWithTheCodePages) {
    QStringDecoder koi("KOI8-R");
    QStringDecoder win("windows-1251");
    for (int w = 0x80; w < 0x100; ++w) {
        if (w < 0xC0 && w != 0xA8 && w != 0xB8) continue;
        const char koiByte = static_cast<char>(KoiTable[w - 0x80]);
        const char winByte = static_cast<char>(w);
        const QString fromKoi = koi.decode(QByteArray(1, koiByte));
        const QString fromWin = win.decode(QByteArray(1, winByte));
        EXPECT_EQ(fromKoi, fromWin) << std::hex << w;
        EXPECT_EQ(KoiToWin1251(std::string(1, koiByte)), std::string(1, winByte));
    }
}

}  // namespace
