#include "encoding/code_page.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

ByteSet Bytes(std::initializer_list<int> values)
{
    ByteSet bytes;
    for (int v : values) bytes.push_back(static_cast<std::uint8_t>(v));
    return bytes;
}

// UTF-16LE bytes of the code units, no terminator.
ByteSet Wide(std::u16string_view units)
{
    ByteSet bytes;
    for (char16_t u : units) {
        bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return bytes;
}

ByteSet WithZeroUnit(ByteSet wide)
{
    wide.push_back(0);
    wide.push_back(0);
    return wide;
}

TEST(CodePage, WorkedExampleZhangSan)
{
    const Text zhangSan = "\xD5\xC5\xC8\xFD";
    EXPECT_EQ(TextToWide(zhangSan, 936), Bytes({0x20, 0x5F, 0x09, 0x4E, 0x00, 0x00}));
    EXPECT_EQ(GbkToUtf8(zhangSan), "\xE5\xBC\xA0\xE4\xB8\x89");
}

TEST(CodePage, EmptyAndAsciiTexts)
{
    EXPECT_EQ(TextToWide("", 936), Bytes({0, 0}));
    EXPECT_EQ(TextToWide("", std::nullopt), Bytes({0, 0}));
    EXPECT_EQ(GbkToUtf8(""), "");
    EXPECT_EQ(WideToText(ByteSet(), 65001), "");
    EXPECT_EQ(WideToText(Bytes({0, 0}), 0), "");
    const Text ascii = "Hello, world ~_-. 0123456789 \t\x7F";
    EXPECT_EQ(GbkToUtf8(ascii), ascii);
}

TEST(CodePage, TextEndsAtItsFirstZeroByte)
{
    const Text text("a\0b", 3);
    EXPECT_EQ(TextToWide(text, 936), Bytes({'a', 0, 0, 0}));
    EXPECT_EQ(GbkToUtf8(text), "a");
}

// A UTF-8 form longer than twice the GBK form must come out whole.
TEST(CodePage, SingleByteEuroSignConvertsWhole)
{
    EXPECT_EQ(GbkToUtf8("\x80\x80\x80"), "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC");
    EXPECT_EQ(GbkToUtf8(std::string(1000, '\x80')).size(), 3000u);
}

TEST(CodePage, WideFormIsReadUpToItsFirstZeroUnit)
{
    const ByteSet plain = WithZeroUnit(Wide(u"张三"));
    ByteSet padded = plain;
    padded.insert(padded.end(), {0, 0, 0, 0, 'x', 0});
    EXPECT_EQ(WideToText(padded, 65001), WideToText(plain, 65001));
    EXPECT_EQ(WideToText(padded, 936), "\xD5\xC5\xC8\xFD");
    // Without any zero unit the whole set is read; half a unit at the end is not.
    EXPECT_EQ(WideToText(Wide(u"ab"), 0), "ab");
    ByteSet odd = Wide(u"ab");
    odd.push_back('c');
    EXPECT_EQ(WideToText(odd, 0), "ab");
}

TEST(CodePage, DefaultCodePages)
{
    // TextToWide reads UTF-8 when no code page is given ...
    EXPECT_EQ(TextToWide("\xE5\xBC\xA0", std::nullopt), Bytes({0x20, 0x5F, 0, 0, 0, 0}));
    // ... and WideToText writes the system code page, GB18030.
    EXPECT_EQ(WideToText(WithZeroUnit(Wide(u"张€")), std::nullopt), "\xD5\xC5\xA2\xE3");
    EXPECT_EQ(WideToText(WithZeroUnit(Wide(u"张€")), 0), "\xD5\xC5\xA2\xE3");
    EXPECT_EQ(WideToText(WithZeroUnit(Wide(u"张€")), 936), "\xD5\xC5\x80");
}

TEST(CodePage, WideFormIsSizedForTheSystemCodePage)
{
    // "张三" is two units in GBK; as UTF-8 "ab" it needs fewer, and the rest is zero.
    EXPECT_EQ(TextToWide("ab", 65001), Bytes({'a', 0, 'b', 0, 0, 0}));
    EXPECT_EQ(TextToWide("\xE5\xBC\xA0", 65001), Bytes({0x20, 0x5F, 0, 0, 0, 0}));
    // GBK bytes read as UTF-8 need more units than GBK gives them: none is lost.
    EXPECT_EQ(TextToWide("\xD5\xC5\xC8\xFD", 65001),
              WithZeroUnit(Wide(u"\uFFFD\uFFFD\uFFFD\uFFFD")));
}

TEST(CodePage, UnknownCodePageGivesEmptyResults)
{
    EXPECT_EQ(TextToWide("\xD5\xC5\xC8\xFD", 1252), Bytes({0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(TextToWide("abc", -1), ByteSet(8, 0));
    EXPECT_EQ(WideToText(WithZeroUnit(Wide(u"abc")), 437), "");
}

struct InvalidGbkCase {
    const char* name;
    Text gbk;
    std::u16string wide;
};

TEST(CodePage, InvalidGbkBecomesReplacementCharacter)
{
    const InvalidGbkCase cases[] = {
        {"byte 0xFF", "a\xFF" "b", u"a\uFFFDb"},
        {"lead byte at the end", "a\x81", u"a\uFFFD"},
        {"0x7F is no trail byte", "\x81\x7F", u"\uFFFD\x7F"},
        {"ASCII behind a lead byte survives", "\x81\x30z", u"\uFFFD0z"},
        {"unmapped pair in a user-defined area", "\xAA\xA1x", u"\uFFFDx"},
        {"lead byte then valid pair", "\xFF\xD5\xC5", u"\uFFFD张"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextToWide(c.gbk, 936), WithZeroUnit(Wide(c.wide))) << c.name;
    }
    EXPECT_EQ(GbkToUtf8("\xFF"), "\xEF\xBF\xBD");
}

struct UnencodableCase {
    const char* name;
    std::u16string wide;
    Text gbk;
    Text gb18030;
    Text utf8;
};

// GBK lacks these characters and writes "?"; GB18030 (the system code page) and
// UTF-8 hold every character, and only a lone surrogate becomes U+FFFD there.
TEST(CodePage, CharactersOutsideTheTargetBecomeReplacements)
{
    const Text fffdIn18030 = "\x84\x31\xA4\x37";
    const UnencodableCase cases[] = {
        {"Thai letter", u"a\u0E01b", "a?b", "a\x81\x32\xCE\x39" "b", "a\xE0\xB8\x81" "b"},
        {"emoji as a surrogate pair is one character", u"x\U0001F600y", "x?y", "x\x94\x39\xFC\x36y",
         "x\xF0\x9F\x98\x80y"},
        {"lone high surrogate", u"x\xD800y", "x?y", "x" + fffdIn18030 + "y", "x\xEF\xBF\xBDy"},
        {"lone low surrogate", u"x\xDC00y", "x?y", "x" + fffdIn18030 + "y", "x\xEF\xBF\xBDy"},
        {"high surrogate at the end", u"x\xD83D", "x?", "x" + fffdIn18030, "x\xEF\xBF\xBD"},
        {"many in a row, text behind kept", u"\u0E01\u0E01\u0E01张", "???\xD5\xC5",
         "\x81\x32\xCE\x39\x81\x32\xCE\x39\x81\x32\xCE\x39\xD5\xC5",
         "\xE0\xB8\x81\xE0\xB8\x81\xE0\xB8\x81\xE5\xBC\xA0"},
    };
    for (const auto& c : cases) {
        const ByteSet wide = WithZeroUnit(Wide(c.wide));
        EXPECT_EQ(WideToText(wide, 936), c.gbk) << c.name;
        EXPECT_EQ(WideToText(wide, 0), c.gb18030) << c.name;
        EXPECT_EQ(WideToText(wide, 54936), c.gb18030) << c.name;
        EXPECT_EQ(WideToText(wide, 65001), c.utf8) << c.name;
    }
}

struct RareNameCase {
    const char* name;
    std::u16string wide;
    Text gb18030;
    Text utf8;
};

// Names with characters beyond GBK: CJK extensions A, B and G, and an emoji.
TEST(CodePage, SystemCodePageCarriesEveryCharacterBothWays)
{
    const RareNameCase cases[] = {
        {"extension A", u"王䶮", "\xCD\xF5\xFE\x9F", "\xE7\x8E\x8B\xE4\xB6\xAE"},
        {"extension B", u"\U00020000", "\x95\x32\x82\x36", "\xF0\xA0\x80\x80"},
        {"extension G", u"\U00030EDE面", "\x9A\x37\x86\x38\xC3\xE6", "\xF0\xB0\xBB\x9E\xE9\x9D\xA2"},
        {"emoji", u"张\U0001F600", "\xD5\xC5\x94\x39\xFC\x36", "\xE5\xBC\xA0\xF0\x9F\x98\x80"},
        {"euro sign", u"€", "\xA2\xE3", "\xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        const ByteSet wide = WithZeroUnit(Wide(c.wide));
        EXPECT_EQ(WideToText(wide, 0), c.gb18030) << c.name;
        EXPECT_EQ(TextToWide(c.gb18030, 0), wide) << c.name;
        EXPECT_EQ(TextToWide(c.gb18030, 54936), wide) << c.name;
        EXPECT_EQ(GbkToUtf8(c.gb18030, 0), c.utf8) << c.name;
        EXPECT_EQ(GbkToUtf8(c.gb18030, 54936), c.utf8) << c.name;
    }
    // Read as GBK, the four-byte codes are not characters.
    EXPECT_EQ(GbkToUtf8("\x95\x32\x82\x36"), "\xEF\xBF\xBD" "2\xEF\xBF\xBD" "6");
}

// Whatever a person types survives the window's text: every code point of
// Unicode, surrogates aside, goes into the system code page and back unchanged.
// Only 24 private-use points are lost: their old GBK codes belong to standard
// characters in today's GB18030 (the vertical forms among them), and glibc gives
// them no other code.
TEST(CodePage, EveryCharacterRoundTripsThroughTheSystemCodePage)
{
    const std::set<char32_t> reassigned = {0xE78D, 0xE78E, 0xE78F, 0xE790, 0xE791, 0xE792, 0xE793, 0xE794,
                                           0xE795, 0xE796, 0xE816, 0xE817, 0xE818, 0xE81E, 0xE826, 0xE82B,
                                           0xE82C, 0xE831, 0xE832, 0xE83B, 0xE843, 0xE854, 0xE855, 0xE864};
    std::u16string all;
    std::u16string expected;
    for (char32_t code = 1; code <= 0x10FFFF; ++code) {
        if (code >= 0xD800 && code <= 0xDFFF) continue;
        if (code < 0x10000) {
            all.push_back(static_cast<char16_t>(code));
            expected.push_back(reassigned.count(code) != 0 ? u'\uFFFD' : static_cast<char16_t>(code));
        } else {
            const char16_t pair[] = {static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)),
                                     static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF))};
            all.append(pair, 2);
            expected.append(pair, 2);
        }
    }
    const Text text = WideToText(WithZeroUnit(Wide(all)), 0);
    const ByteSet back = TextToWide(text, 0);
    ASSERT_EQ(back.size(), 2 * expected.size() + 2);
    EXPECT_TRUE(back == WithZeroUnit(Wide(expected))) << "a character changed on its way";
    EXPECT_TRUE(GbkToUtf8(text, 0) == WideToText(WithZeroUnit(Wide(expected)), 65001));
}

TEST(CodePage, InvalidGb18030BecomesReplacementCharacter)
{
    const InvalidGbkCase cases[] = {
        {"0x80 is not the euro sign here", "a\x80" "b", u"a\uFFFDb"},
        {"byte 0xFF", "\xFF", u"\uFFFD"},
        {"four-byte code beyond Unicode is one character", "\xE3\x32\x9A\x36z", u"\uFFFDz"},
        {"four-byte code cut short keeps its digits", "\x81\x30\x81", u"\uFFFD0\uFFFD"},
        {"digit where a lead byte belongs", "\x81\x30\x30\x30", u"\uFFFD000"},
        {"U+FFFD's own code", "\x84\x31\xA4\x37", u"\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextToWide(c.gbk, 0), WithZeroUnit(Wide(c.wide))) << c.name;
        EXPECT_EQ(TextToWide(c.gbk, 54936), WithZeroUnit(Wide(c.wide))) << c.name;
    }
}

TEST(CodePage, LongTextsRoundTrip)
{
    Text gbk;
    for (int i = 0; i < 5000; ++i) gbk += "\xD5\xC5" "a\x80";
    const ByteSet wide = TextToWide(gbk, 936);
    EXPECT_EQ(wide.size(), 5000u * 3 * 2 + 2);
    EXPECT_EQ(WideToText(wide, 936), gbk);
    EXPECT_EQ(GbkToUtf8(gbk).size(), 5000u * (3 + 1 + 3));

    Text gb18030;
    for (int i = 0; i < 5000; ++i) gb18030 += "\xD5\xC5" "a\x95\x32\x82\x36";
    EXPECT_EQ(WideToText(TextToWide(gb18030, 0), 0), gb18030);
    EXPECT_EQ(GbkToUtf8(gb18030, 0).size(), 5000u * (3 + 1 + 4));
}

}  // namespace
