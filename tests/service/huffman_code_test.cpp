// Huffman codes as JPEG needs them: prefix-free, at most 16 bits, none all
// ones, and a code for every symbol counted, even where an unlimited Huffman
// code would run far longer than 16 bits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/picture/huffman_code.h"

namespace {

struct Case {
    std::string name;
    SymbolCounts counts;
};

// Counts that double from one symbol to the next make a code as deep as there
// are symbols: 1, 1, 2, 4, 8 and so on.
SymbolCounts Doubling(int symbols)
{
    SymbolCounts counts{};
    for (int s = 0; s < symbols; ++s) counts[static_cast<std::size_t>(s)] = 1u << (s == 0 ? 0 : s - 1);
    return counts;
}

TEST(HuffmanCode, IsAPrefixCodeOfAtMostSixteenBitsForAnyCounts)
{
    SymbolCounts one{};
    one[0x42] = 7;
    SymbolCounts all{};
    all.fill(1);
    std::vector<Case> cases = {{"one symbol", one}, {"all 256 alike", all}, {"doubling, 28 symbols", Doubling(28)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HuffmanCode code = MakeHuffmanCode(c.counts);
        std::vector<std::pair<std::uint32_t, int>> codes;  // code, length
        for (std::size_t s = 0; s < 256; ++s) {
            const std::uint32_t entry = code.entry[s];
            EXPECT_EQ(entry != 0, c.counts[s] != 0) << "symbol " << s;
            if (entry == 0) continue;
            const int length = static_cast<int>(entry & 0xFF);
            ASSERT_GE(length, 1);
            ASSERT_LE(length, 16);
            EXPECT_NE(entry >> 8, (1u << length) - 1) << "symbol " << s << " has a code of all ones";
            codes.emplace_back(entry >> 8, length);
        }
        EXPECT_EQ(code.symbols.size(), codes.size());
        int listed = 0;
        for (std::uint8_t n : code.lengths) listed += n;
        EXPECT_EQ(listed, static_cast<int>(codes.size()));
        for (std::size_t i = 0; i < codes.size(); ++i) {
            for (std::size_t j = 0; j < codes.size(); ++j) {
                if (i == j || codes[i].second > codes[j].second) continue;
                const std::uint32_t prefix = codes[j].first >> (codes[j].second - codes[i].second);
                ASSERT_NE(prefix, codes[i].first) << "a code is the start of another";
            }
        }
    }
}

// The more often a symbol comes, the shorter (or as short) its code.
TEST(HuffmanCode, GivesFrequentSymbolsShortCodes)
{
    const SymbolCounts counts = Doubling(20);
    const HuffmanCode code = MakeHuffmanCode(counts);
    for (std::size_t s = 1; s < 20; ++s) {
        if (counts[s] > counts[s - 1]) {
            EXPECT_LE(code.entry[s] & 0xFF, code.entry[s - 1] & 0xFF) << s;
        }
    }
    EXPECT_LE(code.entry[19] & 0xFF, 2u);
}

}  // namespace
