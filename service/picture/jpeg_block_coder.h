// The block coder of the service's progressive JPEGs: a block's coefficients
// as the symbols of a scan's band (runs of zeros, sizes and the bits after
// them, runs of empty bands), counted to make the Huffman tables and coded
// with them through a BitWriter. Inline, as the coding loops are most of the
// work of a picture.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "service/picture/bit_writer.h"
#include "service/picture/huffman_code.h"
#include "service/picture/jpeg_encoder.h"
#include "service/picture/progressive_jpeg_headers.h"

namespace progressive_jpeg {

// The most bytes one block's codes can take: 64 codes of at most 16 bits, each
// with at most 11 bits after it, and zero-run codes between them.
inline constexpr std::size_t kMostBlockBytes = 64 * 4 + 16;

// A flag in a coded word (or an OR of them) for a symbol without a code.
inline constexpr std::uint32_t kUncoded = 1u << 31;

// For each run of zeros (0–15) before an AC value and each value from -63 to
// 63: the symbol's code and the value's bits after it, shifted left by 5, and
// their length in the low 5 bits; kUncoded alone where the symbol has no code.
struct SmallValueCodes {
    static constexpr int kLargest = 63;
    static constexpr int kValues = 2 * kLargest + 2;  // a row of 128, the middle one for zero unused
    std::array<std::uint32_t, 16 * kValues> word{};
};

// The longest run of empty bands one symbol codes.
inline constexpr unsigned kLongestRun = 0x7FFF;

inline constexpr std::array<std::uint8_t, 64> kNaturalOfZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// For each byte of a mask over a block's coefficients in rows (bit n for
// coefficient n), the same coefficients as bits in zigzag order.
inline constexpr auto kZigzagBitsOfByte = [] {
    std::array<std::uint8_t, 64> zigzagOfNatural{};
    for (std::size_t k = 0; k < 64; ++k) zigzagOfNatural[kNaturalOfZigzag[k]] = static_cast<std::uint8_t>(k);
    std::array<std::array<std::uint64_t, 256>, 8> table{};
    for (std::size_t part = 0; part < 8; ++part) {
        for (std::size_t byte = 0; byte < 256; ++byte) {
            for (std::size_t bit = 0; bit < 8; ++bit) {
                if ((byte >> bit & 1) != 0) table[part][byte] |= std::uint64_t{1} << zigzagOfNatural[part * 8 + bit];
            }
        }
    }
    return table;
}();

// Which AC coefficients of a block are not zero: bit k for the k-th in zigzag
// order. Coding visits only those, and most are zero.
[[gnu::always_inline]] inline std::uint64_t NonzeroAcMask(const CoefficientBlock& block)
{
    std::uint64_t natural = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (int quarter = 0; quarter < 4; ++quarter) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.data() + quarter * 16));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.data() + quarter * 16 + 8));
        const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(first, zero), _mm_cmpeq_epi16(second, zero));
        natural |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(~_mm_movemask_epi8(zeros))) << (quarter * 16);
    }
#else
    for (std::size_t n = 0; n < 64; ++n) natural |= static_cast<std::uint64_t>(block[n] != 0) << n;
#endif
    std::uint64_t zigzag = 0;
    for (std::size_t part = 0; part < 8; ++part) zigzag |= kZigzagBitsOfByte[part][natural >> (part * 8) & 0xFF];
    return zigzag & ~std::uint64_t{1};
}

// A value as JPEG codes it: its size category, and the bits after the category's code.
struct Category {
    int size;
    std::uint32_t extra;
};

[[gnu::always_inline]] inline Category CategoryOf(int value)
{
    const int sign = value >> 31;
    const auto magnitude = static_cast<unsigned>((value ^ sign) - sign);
    const int size = std::bit_width(magnitude);
    return {size, static_cast<std::uint32_t>(value + sign) & ((1u << size) - 1)};
}

// Hands `sink` the symbols of the coefficients of a block that `bits` marks
// (NonzeroAcMask within a band from coefficient `first` on), each after the
// zeros before it, sixteen at a time as a zero-run symbol.
template <typename Sink>
void BandSymbols(const CoefficientBlock& block, std::uint64_t bits, int first, Sink&& sink)
{
    int previous = first - 1;
    for (; bits != 0; bits &= bits - 1) {
        const int k = std::countr_zero(bits);
        int zeros = k - previous - 1;
        previous = k;
        for (; zeros > 15; zeros -= 16) sink(0xF0, 0, 0);
        const Category category = CategoryOf(block[kNaturalOfZigzag[static_cast<std::size_t>(k)]]);
        sink(zeros << 4 | category.size, category.extra, category.size);
    }
}

// A run of `run` (1–0x7FFF) blocks with nothing left to code in their band.
template <typename Sink>
void RunSymbol(unsigned run, Sink&& sink)
{
    const int size = std::bit_width(run) - 1;
    sink(size << 4, run & ((1u << size) - 1), size);
}

SmallValueCodes MakeSmallValueCodes(const HuffmanCode& ac);

struct Counts {
    std::array<SymbolCounts, kDcTables> dc{};
    std::array<SymbolCounts, kAcScans> ac{};
};

// Counts the symbols of a picture's blocks (Y, Cb, Cr of each MCU), each
// scan coded in one run from the first.
void CountSymbols(const CoefficientBlock* blocks, std::size_t mcus, Counts& counts);

// Gives every DC size a code, and in each AC table the symbols its band can
// send: with `every`, all of them; else, after each run of zeros, every size
// up to three more than the largest the counts hold after that run or a longer
// one (a staircase), and runs of empty bands up to one size more than counted.
// Each symbol listed costs the tables a byte, and a picture that needs one
// left out costs the complete tables, a few hundred bytes more. Text brings
// long runs of zeros before large values that samples seldom have: with one
// size more, 7 % of common names needed the complete tables; with three, none
// in 2,400 but one.
void CountSymbolsToCode(Counts& counts, bool every);

// Puts a symbol's code and the bits after it through `writer` (a BitWriter
// with room for them, or its registers); one without a code sets kUncoded in
// `uncoded`. Inlined into the coding loops, where it is most of the work.
template <typename Writer>
[[gnu::always_inline]] inline void Put(Writer& writer, const HuffmanCode& code, int symbol, std::uint32_t extra,
                                       int extraBits, std::uint32_t& uncoded)
{
    const std::uint32_t entry = code.entry[static_cast<std::size_t>(symbol)];
    uncoded |= entry == 0 ? kUncoded : 0;
    writer.Put((entry >> 8) << extraBits | extra, static_cast<int>(entry & 0xFF) + extraBits);
}

template <typename Writer>
void CodeDc(Writer& writer, const HuffmanCode& code, int difference)
{
    const Category category = CategoryOf(difference);
    std::uint32_t uncoded = 0;  // every DC size has a code
    Put(writer, code, category.size, category.extra, category.size, uncoded);
}

// Codes the pending run of empty bands, if any.
template <typename Writer>
[[gnu::always_inline]] inline void FlushRun(Writer& writer, const HuffmanCode& ac, unsigned& run, std::uint32_t& uncoded)
{
    if (run == 0) return;
    RunSymbol(run, [&](int symbol, std::uint32_t extra, int extraBits) { Put(writer, ac, symbol, extra, extraBits, uncoded); });
    run = 0;
}

// Adds `blocks` empty bands to the pending run, coding it whenever it grows
// as long as one symbol codes. A BitWriter makes room for it; registers must
// have been acquired with room for it.
template <typename Writer>
[[gnu::always_inline]] inline void AddToRun(Writer& writer, const HuffmanCode& ac, unsigned& run, unsigned blocks,
                                            std::uint32_t& uncoded)
{
    run += blocks;
    while (run >= kLongestRun) {
        if constexpr (requires { writer.Reserve(8); }) writer.Reserve(8);
        unsigned longest = kLongestRun;
        FlushRun(writer, ac, longest, uncoded);
        run -= kLongestRun;
    }
}

// Codes the coefficients of `block` that `bits` marks (within a band from
// coefficient `first` on), as BandSymbols gives them, through `registers`.
// Most of a text block's values lie within ±63: one load from `small` gives
// the code and the bits after it; larger values take the general way.
[[gnu::always_inline]] inline void CodeBand(BitWriter::Registers& registers, const CoefficientBlock& block,
                                            std::uint64_t bits, int first, const HuffmanCode& ac,
                                            const SmallValueCodes& small, std::uint32_t& uncoded)
{
    int previous = first - 1;
    for (; bits != 0; bits &= bits - 1) {
        const int k = std::countr_zero(bits);
        int zeros = k - previous - 1;
        previous = k;
        for (; zeros > 15; zeros -= 16) Put(registers, ac, 0xF0, 0, 0, uncoded);
        const int value = block[kNaturalOfZigzag[static_cast<std::size_t>(k)]];
        if (static_cast<unsigned>(value + SmallValueCodes::kLargest) <= 2 * SmallValueCodes::kLargest) {
            const std::uint32_t word = small.word[static_cast<std::size_t>(zeros * SmallValueCodes::kValues + value +
                                                                          SmallValueCodes::kLargest)];
            uncoded |= word;
            registers.Put(word >> 5 & 0x3FFFFF, static_cast<int>(word & 31));
        } else {
            const Category category = CategoryOf(value);
            Put(registers, ac, zeros << 4 | category.size, category.extra, category.size, uncoded);
        }
    }
}

// Codes the DC values of `count` MCUs' blocks (Y, Cb, Cr of each, from
// `blocks` on), each against the one before it of its component, in
// `predicted`, which they leave there.
[[gnu::always_inline]] inline void CodeDcRun(BitWriter& writer, const CoefficientBlock* blocks, std::size_t count,
                                             const std::array<HuffmanCode, kDcTables>& dc,
                                             std::array<int, kComponents>& predicted)
{
    BitWriter::Registers registers = writer.Acquire(count * kComponents * 4);
    for (std::size_t m = 0; m < count; ++m) {
        for (int c = 0; c < kComponents; ++c) {
            const auto component = static_cast<std::size_t>(c);
            const int value = blocks[m * kComponents + component][0];
            CodeDc(registers, dc[DcTableOf(c)], value - predicted[component]);
            predicted[component] = value;
        }
    }
    writer.Release(registers);
}

// Codes the band of `scan` of `count` MCUs' blocks (from `blocks` on, with
// their NonzeroAcMask in `masks`), joining the pending run of empty bands
// before them and leaving the one after them pending.
[[gnu::always_inline]] inline void CodeAcRun(BitWriter& writer, const CoefficientBlock* blocks,
                                             const std::uint64_t* masks, std::size_t count, const AcScan& scan,
                                             const HuffmanCode& ac, const SmallValueCodes& small, unsigned& emptyBands,
                                             std::uint32_t& uncoded)
{
    BitWriter::Registers registers = writer.Acquire(count * kMostBlockBytes);
    for (std::size_t m = 0; m < count; ++m) {
        const std::size_t b = m * kComponents + static_cast<std::size_t>(scan.component);
        const std::uint64_t bits = masks[b] & BandMask(scan);
        if (bits != 0) {
            FlushRun(registers, ac, emptyBands, uncoded);
            CodeBand(registers, blocks[b], bits, scan.first, ac, small, uncoded);
        }
        if ((bits >> scan.last & 1) == 0) AddToRun(registers, ac, emptyBands, 1, uncoded);
    }
    writer.Release(registers);
}

}  // namespace progressive_jpeg
