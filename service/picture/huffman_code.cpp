#include "service/picture/huffman_code.h"

#include <climits>

HuffmanCode MakeHuffmanCode(const SymbolCounts& counts)
{
    // Symbol 256 is never sent: it takes the code of all ones.
    std::array<long, 257> frequency{};
    for (std::size_t i = 0; i < 256; ++i) frequency[i] = counts[i];
    frequency[256] = 1;
    std::array<int, 257> size{};
    std::array<int, 257> others;
    others.fill(-1);
    // Joins the two least frequent trees until one is left; on ties the higher
    // symbol goes first, as in the annex, so that codes do not depend on how
    // equal counts fall.
    for (;;) {
        int c1 = -1;
        long least = LONG_MAX;
        for (int i = 0; i <= 256; ++i) {
            const long f = frequency[static_cast<std::size_t>(i)];
            if (f != 0 && f <= least) {
                least = f;
                c1 = i;
            }
        }
        int c2 = -1;
        least = LONG_MAX;
        for (int i = 0; i <= 256; ++i) {
            const long f = frequency[static_cast<std::size_t>(i)];
            if (f != 0 && f <= least && i != c1) {
                least = f;
                c2 = i;
            }
        }
        if (c2 < 0) break;
        frequency[static_cast<std::size_t>(c1)] += frequency[static_cast<std::size_t>(c2)];
        frequency[static_cast<std::size_t>(c2)] = 0;
        for (int c = c1;; c = others[static_cast<std::size_t>(c)]) {
            ++size[static_cast<std::size_t>(c)];
            if (others[static_cast<std::size_t>(c)] < 0) {
                others[static_cast<std::size_t>(c)] = c2;
                break;
            }
        }
        for (int c = c2; c >= 0; c = others[static_cast<std::size_t>(c)]) ++size[static_cast<std::size_t>(c)];
    }
    std::array<int, 258> bits{};
    for (int s : size) {
        if (s > 0) ++bits[static_cast<std::size_t>(s)];
    }
    // No code longer than 16 bits: a pair of the longest becomes one a bit
    // shorter and one beside a shorter code.
    for (int i = 257; i > 16; --i) {
        while (bits[static_cast<std::size_t>(i)] > 0) {
            int j = i - 2;
            while (bits[static_cast<std::size_t>(j)] == 0) --j;
            bits[static_cast<std::size_t>(i)] -= 2;
            ++bits[static_cast<std::size_t>(i - 1)];
            bits[static_cast<std::size_t>(j + 1)] += 2;
            --bits[static_cast<std::size_t>(j)];
        }
    }
    int longest = 16;
    while (bits[static_cast<std::size_t>(longest)] == 0) --longest;
    --bits[static_cast<std::size_t>(longest)];  // the never-sent symbol's code

    HuffmanCode code;
    for (int length = 1; length <= 256; ++length) {
        for (int symbol = 0; symbol < 256; ++symbol) {
            if (size[static_cast<std::size_t>(symbol)] == length) code.symbols.push_back(static_cast<std::uint8_t>(symbol));
        }
    }
    // The canonical code (annex C): the codes of each length count on from the last.
    std::uint32_t next = 0;
    std::size_t k = 0;
    for (int length = 1; length <= 16; ++length) {
        code.lengths[static_cast<std::size_t>(length - 1)] = static_cast<std::uint8_t>(bits[static_cast<std::size_t>(length)]);
        for (int n = 0; n < bits[static_cast<std::size_t>(length)]; ++n, ++k) {
            code.entry[code.symbols[k]] = next++ << 8 | static_cast<std::uint32_t>(length);
        }
        next <<= 1;
    }
    code.symbols.resize(k);
    return code;
}
