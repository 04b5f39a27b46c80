// Huffman codes for JPEG's entropy coding, made optimal for counted symbols.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// How often each of a table's 256 symbols occurs.
using SymbolCounts = std::array<std::uint32_t, 256>;

struct HuffmanCode {
    // As a DHT segment lists it: how many codes of 1–16 bits, then the symbols
    // from the shortest code to the longest.
    std::array<std::uint8_t, 16> lengths{};
    std::vector<std::uint8_t> symbols;
    // For each symbol, its code shifted left by 8 bits and its length in the
    // low 8 bits; 0 for a symbol without a code.
    std::array<std::uint32_t, 256> entry{};
};

// The optimal code of at most 16 bits a symbol for `counts`, as the JPEG
// standard's annex K.2 makes it (and libjpeg with optimize_coding): no code is
// all ones, and every symbol counted at least once has a code.
HuffmanCode MakeHuffmanCode(const SymbolCounts& counts);
