/*
 * Builds the coded words for small AC values, and counts the symbols of a picture's DC differences
 * and of each AC scan's band. CountSymbols walks the blocks in the same order, and with the same
 * BandSymbols and RunSymbol, as CodeDcRun and CodeAcRun, so the counts match what coding puts out.
 * CountSymbolsToCode only raises counts, so it must come after CountSymbols.
 */
#include "service/picture/jpeg_block_coder.h"

namespace progressive_jpeg {

SmallValueCodes MakeSmallValueCodes(const HuffmanCode& ac)
{
    SmallValueCodes small;
    for (int zeros = 0; zeros < 16; ++zeros) {
        for (int value = -SmallValueCodes::kLargest; value <= SmallValueCodes::kLargest; ++value) {
            if (value == 0) continue;
            const Category category = CategoryOf(value);
            // Example: value -3 has size 2 and extra 0; after 1 zero its symbol is 0x12, and a
            // 5-bit code gives a length of 7.
            const std::uint32_t entry = ac.entry[static_cast<std::size_t>(zeros << 4 | category.size)];
            const auto length = (entry & 0xFF) + static_cast<std::uint32_t>(category.size);
            // The row is zeros × 128 and the column is value + 63, so the example lands at 188.
            // Sizes up to 6 and codes up to 16 bits give at most 22 bits, so the word stays clear
            // of kUncoded.
            small.word[static_cast<std::size_t>(zeros * SmallValueCodes::kValues + value + SmallValueCodes::kLargest)] =
                entry == 0 ? kUncoded : (((entry >> 8) << category.size | category.extra) << 5 | length);
        }
    }
    return small;
}

void CountSymbols(const CoefficientBlock* blocks, std::size_t mcus, Counts& counts)
{
    // Each component's prediction starts at zero at the start of the scan, as CodeDcRun's callers
    // must too.
    std::array<int, kComponents> predicted{};
    for (std::size_t b = 0; b < mcus * kComponents; ++b) {
        const auto component = static_cast<int>(b % kComponents);
        const int dc = blocks[b][0];
        ++counts.dc[DcTableOf(component)][static_cast<std::size_t>(
            CategoryOf(dc - predicted[static_cast<std::size_t>(component)]).size)];
        predicted[static_cast<std::size_t>(component)] = dc;
    }
    for (std::size_t s = 0; s < kAcScans; ++s) {
        const AcScan& scan = kAcScanLayout[s];
        const auto count = [&](int symbol, std::uint32_t, int) { ++counts.ac[s][static_cast<std::size_t>(symbol)]; };
        unsigned run = 0;
        for (std::size_t m = 0; m < mcus; ++m) {
            const CoefficientBlock& block = blocks[m * kComponents + static_cast<std::size_t>(scan.component)];
            const std::uint64_t bits = NonzeroAcMask(block) & BandMask(scan);
            if (bits != 0) {
                if (run > 0) RunSymbol(run, count);
                run = 0;
                BandSymbols(block, bits, scan.first, count);
            }
            // A band whose last coefficient is zero ends early, so its block joins the run even
            // after coding values. The run is counted at kLongestRun, as AddToRun codes it.
            if ((bits >> scan.last & 1) == 0 && ++run == kLongestRun) {
                RunSymbol(run, count);
                run = 0;
            }
        }
        if (run > 0) RunSymbol(run, count);
    }
}

void CountSymbolsToCode(Counts& counts, bool every)
{
    for (SymbolCounts& dc : counts.dc) {
        for (std::size_t size = 0; size <= 11; ++size) dc[size] = std::max(dc[size], 1u);
    }
    for (std::size_t s = 0; s < kAcScans; ++s) {
        SymbolCounts& ac = counts.ac[s];
        const AcScan& scan = kAcScanLayout[s];
        const auto code = [&ac](std::size_t symbol) { ac[symbol] = std::max(ac[symbol], 1u); };
        std::size_t largest = 0;
        // The variable `largest` carries over from longer runs down to shorter ones. For example,
        // size 4 counted after 5 zeros lets runs of 5 down to 0 code sizes up to 7.
        for (auto zeros = static_cast<std::size_t>(std::min(15, scan.last - scan.first)) + 1; zeros-- > 0;) {
            for (std::size_t size = 1; size <= 10; ++size) {
                if (ac[zeros << 4 | size] > 0) largest = std::max(largest, size);
            }
            for (std::size_t size = 1; size <= (every ? 10 : std::min<std::size_t>(largest + 3, 10)); ++size) {
                code(zeros << 4 | size);
            }
        }
        if (scan.last - scan.first >= 16) code(0xF0);
        std::size_t longest = 0;
        for (std::size_t size = 0; size <= 14; ++size) {
            if (ac[size << 4] > 0) longest = size;
        }
        // If the longest counted run of empty bands has size 2, this codes 0x00 through 0x30.
        for (std::size_t size = 0; size <= (every ? 14 : std::min<std::size_t>(longest + 1, 14)); ++size) code(size << 4);
    }
}

}  // namespace progressive_jpeg
