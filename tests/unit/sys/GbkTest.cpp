#include "platform/sys/Gbk.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Gbk, RoundTripsChineseAndAscii)
{
    const std::string utf8 = "在线 Online 离线";
    const std::string gbk = Utf8ToGbk(utf8);
    EXPECT_EQ(gbk.substr(0, 4), std::string("\xD4\xDA\xCF\xDF"));
    EXPECT_EQ(GbkToUtf8(gbk), utf8);
}

TEST(Gbk, BadBytesBecomeQuestionMarks)
{
    // 0xFF is no GBK byte; a lead byte cut off at the end is not a character either.
    EXPECT_EQ(GbkToUtf8(std::string("A\xFF" "B")), "A?B");
    EXPECT_EQ(GbkToUtf8(std::string("AB\xD4")), "AB?");
    EXPECT_EQ(Utf8ToGbk("x\xE2\x82\xAC" "y").front(), 'x');   // the euro sign has a GBK form (0x80)
    EXPECT_EQ(Utf8ToGbk(std::string("a\xC3")), "a?");       // broken UTF-8
}

TEST(Gbk, ComparesByGbkBytes)
{
    EXPECT_LT(CompareGbk("abc", "abd"), 0);
    EXPECT_EQ(CompareGbk("在线", "在线"), 0);
    // GBK orders 离 (C0EB) before 在 (D4DA), unlike their Unicode code points (79BB, 5728).
    EXPECT_LT(CompareGbk("离线", "在线"), 0);
    EXPECT_LT(CompareGbk("B", "a"), 0);       // by byte: upper case first
    EXPECT_GT(CompareGbkNoCase("B", "a"), 0); // without case: b after a
    EXPECT_EQ(CompareGbkNoCase("ABC", "abc"), 0);
}

TEST(Gbk, TextInPiecesConvertsAsTheWhole)
{
    // Chinese, ASCII, a lead byte with a bad trail (D4 0A), a byte that is never GBK (FF)
    // and an ASCII byte that is also a trail byte (B0 41): cut at every place, the two
    // pieces give what the whole gives, and only a cut inside a character holds a byte back.
    const std::string whole = Utf8ToGbk("在线 OK\r\n离") + "\xD4\n\xFF" + "\xB0" "A" + Utf8ToGbk("线");
    const std::string expected = GbkToUtf8(whole);
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        size_t used = 0;
        std::string shown = GbkPieceToUtf8(std::string_view(whole).substr(0, cut), used);
        EXPECT_LE(cut - used, 1u);
        const std::string rest = whole.substr(used);
        size_t restUsed = 0;
        shown += GbkPieceToUtf8(rest, restUsed);
        EXPECT_EQ(restUsed, rest.size());
        EXPECT_EQ(shown, expected);
    }
    // A lead byte alone waits for its trail.
    size_t used = 9;
    EXPECT_EQ(GbkPieceToUtf8("AB\xD4", used), "AB");
    EXPECT_EQ(used, 2u);
}
