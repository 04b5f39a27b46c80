#include "service/picture/splicing_jpeg_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "service/picture/bit_writer.h"

// Each MCU comes from the backdrop or a known area, the last winning, or is
// new (no area): coded straight into the picture's scans.
struct EncoderScratch::Source {
    const SplicingJpegEncoder::EncodedArea* area;
    std::size_t mcu;
};

// The picture as runs of MCUs from one source, one after another: new ones
// (no area; from the `first` new one on), or MCUs that follow one another in
// an area (from its MCU `first` on). Each scan walks them.
struct EncoderScratch::Run {
    const SplicingJpegEncoder::EncodedArea* area;
    std::size_t first;
    std::size_t count;
};

struct EncoderScratch::Buffers {
    std::vector<Source> sources;
    std::vector<Run> runs;
    std::vector<std::uint8_t> marks;
    std::vector<const std::uint8_t*> tops;
    std::vector<CoefficientBlock> blocks;
    std::vector<std::uint64_t> masks;
    std::vector<std::uint8_t> scan;
    McuQuantiser quantiser;
};

namespace {

constexpr int kComponents = 3;
constexpr int kBlock = 8;
// The most bytes one block's codes can take: 64 codes of at most 16 bits, each
// with at most 11 bits after it, and zero-run codes between them.
constexpr std::size_t kMostBlockBytes = 64 * 4 + 16;

// A flag in a coded word (or an OR of them) for a symbol without a code.
constexpr std::uint32_t kUncoded = 1u << 31;

// Luminance's DC values are coded with the first table, both chrominance
// components' with the second. Each AC scan has a table of its own.
constexpr std::size_t kDcTables = 2;
constexpr std::size_t DcTableOf(int component) { return component == 0 ? 0 : 1; }

// An AC scan: the coefficients `first` to `last` (in zigzag order) of one component.
struct AcScan {
    int component;
    int first;
    int last;
};
constexpr int kAcScans = SplicingJpegEncoder::kScans - 1;
// Luminance in two bands, whose symbols differ enough to be worth two tables;
// chrominance in one band each.
constexpr std::array<AcScan, kAcScans> kAcScanLayout = {{{0, 1, 5}, {0, 6, 63}, {1, 1, 63}, {2, 1, 63}}};

constexpr std::uint64_t BandMask(const AcScan& scan)
{
    return (~std::uint64_t{0} >> (63 - scan.last)) & ~((std::uint64_t{1} << scan.first) - 1);
}

// The longest run of empty bands one symbol codes.
constexpr unsigned kLongestRun = 0x7FFF;

constexpr std::array<std::uint8_t, 64> kNaturalOfZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// For each byte of a mask over a block's coefficients in rows (bit n for
// coefficient n), the same coefficients as bits in zigzag order.
constexpr auto kZigzagBitsOfByte = [] {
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

SmallValueCodes MakeSmallValueCodes(const HuffmanCode& ac)
{
    SmallValueCodes small;
    for (int zeros = 0; zeros < 16; ++zeros) {
        for (int value = -SmallValueCodes::kLargest; value <= SmallValueCodes::kLargest; ++value) {
            if (value == 0) continue;
            const Category category = CategoryOf(value);
            const std::uint32_t entry = ac.entry[static_cast<std::size_t>(zeros << 4 | category.size)];
            const auto length = (entry & 0xFF) + static_cast<std::uint32_t>(category.size);
            small.word[static_cast<std::size_t>(zeros * SmallValueCodes::kValues + value + SmallValueCodes::kLargest)] =
                entry == 0 ? kUncoded : (((entry >> 8) << category.size | category.extra) << 5 | length);
        }
    }
    return small;
}

struct Counts {
    std::array<SymbolCounts, kDcTables> dc{};
    std::array<SymbolCounts, kAcScans> ac{};
};

// Counts the symbols of a picture's blocks (Y, Cb, Cr of each MCU), each
// scan coded in one run from the first.
void CountSymbols(const CoefficientBlock* blocks, std::size_t mcus, Counts& counts)
{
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
            if ((bits >> scan.last & 1) == 0 && ++run == kLongestRun) {
                RunSymbol(run, count);
                run = 0;
            }
        }
        if (run > 0) RunSymbol(run, count);
    }
}

// Gives every DC size a code, and in each AC table the symbols its band can
// send: with `every`, all of them; else, after each run of zeros, every size
// up to three more than the largest the counts hold after that run or a longer
// one (a staircase), and runs of empty bands up to one size more than counted.
// Each symbol listed costs the tables a byte, and a picture that needs one
// left out costs the complete tables, a few hundred bytes more. Text brings
// long runs of zeros before large values that samples seldom have: with one
// size more, 7 % of common names needed the complete tables; with three, none
// in 2,400 but one.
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
        for (std::size_t size = 0; size <= (every ? 14 : std::min<std::size_t>(longest + 1, 14)); ++size) code(size << 4);
    }
}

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

// What a new picture's MCU is: outside the changed areas, inside them with the
// backdrop's pixels, or inside them and new.
enum Mark : std::uint8_t { kUntouched, kBackdrop, kNew };

template <typename T>
void LetGoIfLarge(std::vector<T>& buffer)
{
    if (buffer.capacity() * sizeof(T) > std::size_t{1} << 20) std::vector<T>().swap(buffer);
}

struct Segment {
    std::uint8_t marker;
    std::size_t begin;  // of the marker
    std::size_t end;    // of its segment
};

// The marker segments of a JPEG up to and with its start of scan; nothing when
// the bytes are not laid out as expected.
std::vector<Segment> SegmentsUpToScan(const ByteSet& jpeg)
{
    std::vector<Segment> segments;
    std::size_t at = 2;  // after the start-of-image marker
    while (at + 4 <= jpeg.size()) {
        if (jpeg[at] != 0xFF) return {};
        const std::uint8_t marker = jpeg[at + 1];
        const std::size_t end = at + 2 + (static_cast<std::size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3]);
        if (end > jpeg.size()) return {};
        segments.push_back({marker, at, end});
        if (marker == 0xDA) return segments;
        at = end;
    }
    return {};
}

// A DHT segment of `tables`, each after its class and slot (0x00–0x01 DC, 0x10 AC).
void AppendHuffmanTables(ByteSet& out, const std::vector<std::pair<std::uint8_t, const HuffmanCode*>>& tables)
{
    std::size_t length = 2;
    for (const auto& [slot, code] : tables) length += 1 + 16 + code->symbols.size();
    out.insert(out.end(), {0xFF, 0xC4, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF)});
    for (const auto& [slot, code] : tables) {
        out.push_back(slot);
        out.insert(out.end(), code->lengths.begin(), code->lengths.end());
        out.insert(out.end(), code->symbols.begin(), code->symbols.end());
    }
}

// A start-of-scan segment for `components` (their numbers in the frame, 1–3,
// each with its tables' slots as Td << 4 | Ta) and coefficients `first` to `last`.
void AppendScanHeader(ByteSet& out, const std::vector<std::pair<std::uint8_t, std::uint8_t>>& components, int first,
                      int last)
{
    const std::size_t length = 6 + 2 * components.size();
    out.insert(out.end(), {0xFF, 0xDA, 0, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(components.size())});
    for (const auto& [number, tables] : components) out.insert(out.end(), {number, tables});
    out.insert(out.end(), {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(last), 0});
}

// Appends entropy-coded bytes, each 0xFF followed by the zero that tells it
// from a marker; memchr finds the few 0xFF bytes many bytes at a time.
void AppendStuffed(ByteSet& out, const std::uint8_t* bytes, std::size_t size)
{
    const std::uint8_t* end = bytes + size;
    while (bytes < end) {
        const auto* found = static_cast<const std::uint8_t*>(std::memchr(bytes, 0xFF, static_cast<std::size_t>(end - bytes)));
        const std::uint8_t* stop = found != nullptr ? found + 1 : end;
        out.insert(out.end(), bytes, stop);
        if (found != nullptr) out.push_back(0x00);
        bytes = stop;
    }
}

std::size_t CountFF(const std::uint8_t* bytes, std::size_t size)
{
    std::size_t count = 0;
    const std::uint8_t* end = bytes + size;
    for (const void* at = std::memchr(bytes, 0xFF, size); at != nullptr;) {
        ++count;
        const auto* next = static_cast<const std::uint8_t*>(at) + 1;
        at = std::memchr(next, 0xFF, static_cast<std::size_t>(end - next));
    }
    return count;
}

}  // namespace

SplicingJpegEncoder::SplicingJpegEncoder(const QImage& image, int quality, const std::vector<QImage>& samples)
    : width_(image.width()), height_(image.height()), quality_(quality)
{
    if (width_ <= 0 || height_ <= 0 || width_ % kBlock != 0 || height_ % kBlock != 0 || image.depth() != 32) return;
    const std::vector<CoefficientBlock> blocks = QuantiseJpegBgrx(
        image.constBits(), width_, height_, static_cast<std::size_t>(image.bytesPerLine()), quality);
    const std::size_t mcus = static_cast<std::size_t>(width_ / kBlock) * static_cast<std::size_t>(height_ / kBlock);
    if (blocks.size() != mcus * kComponents) return;

    image_ = image;
    Counts counts;
    CountSymbols(blocks.data(), mcus, counts);
    std::vector<CoefficientBlock> drawn;  // each sample's in turn: fresh memory for each costs more than quantising
    for (const QImage& sample : samples) {
        if (sample.size() != image.size() || sample.format() != image.format()) continue;
        QuantiseJpegBgrx(sample.constBits(), width_, height_, static_cast<std::size_t>(sample.bytesPerLine()), quality,
                         drawn);
        if (drawn.size() == blocks.size()) CountSymbols(drawn.data(), mcus, counts);
    }
    // libjpeg's headers up to the frame, taken from its encoding of one MCU
    // of the picture with the picture's size written into its frame header;
    // the frame's marker becomes a progressive one, and its standard tables
    // and its scan header give way to the scans'.
    ByteSet whole = EncodeJpegBgrx(image.constBits(), kBlock, kBlock, static_cast<std::size_t>(image.bytesPerLine()),
                                   quality);
    const std::vector<Segment> segments = SegmentsUpToScan(whole);
    if (segments.empty()) return;
    const auto frame = std::find_if(segments.begin(), segments.end(), [](const Segment& segment) {
        return segment.marker == 0xC0 && segment.end - segment.begin >= 9;
    });
    if (frame == segments.end()) return;  // not a baseline frame: pictures are encoded whole
    whole[frame->begin + 5] = static_cast<std::uint8_t>(height_ >> 8);
    whole[frame->begin + 6] = static_cast<std::uint8_t>(height_ & 0xFF);
    whole[frame->begin + 7] = static_cast<std::uint8_t>(width_ >> 8);
    whole[frame->begin + 8] = static_cast<std::uint8_t>(width_ & 0xFF);
    const QRect all(0, 0, width_ / kBlock, height_ / kBlock);
    const auto makeCoding = [&](const Counts& made) {
        Coding coding;
        for (std::size_t t = 0; t < kDcTables; ++t) coding.dc[t] = MakeHuffmanCode(made.dc[t]);
        for (std::size_t s = 0; s < kAcScans; ++s) {
            coding.ac[s] = MakeHuffmanCode(made.ac[s]);
            coding.small[s] = MakeSmallValueCodes(coding.ac[s]);
        }
        coding.header.assign(whole.begin(), whole.begin() + 2);
        for (const Segment& segment : segments) {
            if (segment.marker == 0xC4 || segment.marker == 0xDA) continue;
            const std::size_t at = coding.header.size();
            coding.header.insert(coding.header.end(), whole.begin() + static_cast<std::ptrdiff_t>(segment.begin),
                                 whole.begin() + static_cast<std::ptrdiff_t>(segment.end));
            if (segment.marker == 0xC0) coding.header[at + 1] = 0xC2;
        }
        AppendHuffmanTables(coding.header, {{0x00, &coding.dc[0]}, {0x01, &coding.dc[1]}});
        AppendScanHeader(coding.header, {{1, 0x00}, {2, 0x10}, {3, 0x10}}, 0, 0);
        for (std::size_t s = 0; s < kAcScans; ++s) {
            const AcScan& scan = kAcScanLayout[s];
            AppendHuffmanTables(coding.scanHeaders[s], {{0x10, &coding.ac[s]}});
            AppendScanHeader(coding.scanHeaders[s], {{static_cast<std::uint8_t>(scan.component + 1), 0x00}},
                             scan.first, scan.last);
        }
        return coding;
    };
    // The compact tables code most pictures, the complete ones any.
    CountSymbolsToCode(counts, false);
    compact_ = makeCoding(counts);
    CountSymbolsToCode(counts, true);
    complete_ = makeCoding(counts);
    for (Coding* coding : {&compact_, &complete_}) {
        std::optional<EncodedArea> backdrop = Code(*coding, blocks.data(), mcus, all);
        if (!backdrop) return;  // cannot be: the backdrop's symbols were counted
        coding->backdrop = std::move(*backdrop);
    }
}

std::size_t SplicingJpegEncoder::EncodedArea::Bytes() const
{
    std::size_t bytes = sizeof(*this) + dc.capacity() * sizeof(dc[0]) + acBlocks.capacity() * sizeof(acBlocks[0]);
    for (const CodedScan& scan : scans) {
        bytes += scan.bits.capacity() + scan.start.capacity() * sizeof(std::uint32_t);
    }
    return bytes;
}

std::optional<SplicingJpegEncoder::EncodedArea> SplicingJpegEncoder::Code(const Coding& coding, const CoefficientBlock* blocks,
                                                              std::size_t mcus, const QRect& mcuArea) const
{
    EncodedArea area;
    area.firstColumn = mcuArea.left();
    area.columns = mcuArea.width();
    area.firstRow = mcuArea.top();
    area.rows = mcuArea.height();
    area.coding = &coding;
    area.dc.resize(mcus);
    std::uint32_t uncoded = 0;  // with kUncoded: a symbol without a code was met, the bits are void
    // Whole bytes, and the 8 spare ones that reading bits from them may touch.
    const auto finish = [](CodedScan& scan, const BitWriter& writer) {
        scan.bits.resize(static_cast<std::size_t>((writer.Position() + 7) / 8) + 8);
        scan.bits.shrink_to_fit();
    };

    CodedScan& dcScan = area.scans[0];
    {
        BitWriter writer(dcScan.bits);
        dcScan.start.resize(mcus + 1);
        std::array<int, kComponents> predicted{};
        for (std::size_t m = 0; m < mcus; ++m) {
            dcScan.start[m] = static_cast<std::uint32_t>(writer.Position());
            writer.Reserve(kComponents * 4);
            for (int c = 0; c < kComponents; ++c) {
                const auto component = static_cast<std::size_t>(c);
                const int dc = blocks[m * kComponents + component][0];
                area.dc[m][component] = static_cast<std::int16_t>(dc);
                CodeDc(writer, coding.dc[DcTableOf(c)], dc - predicted[component]);
                predicted[component] = dc;
            }
        }
        dcScan.start[mcus] = static_cast<std::uint32_t>(writer.Position());
        finish(dcScan, writer);
    }

    area.acBlocks.resize(mcus);
    for (std::size_t s = 0; s < kAcScans; ++s) {
        const AcScan& layout = kAcScanLayout[s];
        CodedScan& scan = area.scans[s + 1];
        BitWriter writer(scan.bits);
        unsigned run = 0;
        for (std::size_t m = 0; m < mcus; ++m) {
            const CoefficientBlock& block = blocks[m * kComponents + static_cast<std::size_t>(layout.component)];
            const std::uint64_t bits = NonzeroAcMask(block) & BandMask(layout);
            const bool endsInZeros = (bits >> layout.last & 1) == 0;
            CodedBlock& coded = area.acBlocks[m][s];
            coded = CodedBlock{0, 0, -1, -1};
            if (bits != 0) {
                writer.Reserve(8);
                FlushRun(writer, coding.ac[s], run, uncoded);
                coded.start = static_cast<std::uint32_t>(writer.Position());
                BitWriter::Registers registers = writer.Acquire(kMostBlockBytes);
                CodeBand(registers, block, bits, layout.first, coding.ac[s], coding.small[s], uncoded);
                writer.Release(registers);
                coded.end = static_cast<std::uint32_t>(writer.Position()) << 1 | (endsInZeros ? 1 : 0);
            }
            if (endsInZeros) AddToRun(writer, coding.ac[s], run, 1, uncoded);
        }
        finish(scan, writer);
        std::int32_t next = -1;
        for (std::size_t m = mcus; m-- > 0;) {
            if (area.acBlocks[m][s].end != 0) next = static_cast<std::int32_t>(m);
            area.acBlocks[m][s].nextCoded = next;
        }
        std::int32_t last = -1;
        for (std::size_t m = 0; m < mcus; ++m) {
            if (area.acBlocks[m][s].end != 0) last = static_cast<std::int32_t>(m);
            area.acBlocks[m][s].lastCoded = last;
        }
    }
    if ((uncoded & kUncoded) != 0) return std::nullopt;
    return area;
}

EncoderScratch::EncoderScratch() : buffers_(std::make_unique<Buffers>()) {}

EncoderScratch::~EncoderScratch() = default;

ByteSet SplicingJpegEncoder::Encode(const QImage& image, const QRect& changed) const
{
    return Encode(image, std::vector<QRect>{changed});
}

ByteSet SplicingJpegEncoder::Encode(const QImage& image, const std::vector<QRect>& changed,
                              const std::vector<const EncodedArea*>& known) const
{
    EncoderScratch scratch;
    return Encode(image, changed, known, scratch);
}

std::optional<SplicingJpegEncoder::EncodedArea> SplicingJpegEncoder::EncodeArea(const QImage& image, const QRect& rect) const
{
    if (!LaidOutAsBackdrop(image)) return std::nullopt;
    const QRect area = rect.intersected(QRect(0, 0, width_, height_));
    if (area.isEmpty()) return std::nullopt;
    const QRect mcus(QPoint(area.left() / kBlock, area.top() / kBlock), QPoint(area.right() / kBlock, area.bottom() / kBlock));
    const std::uint8_t* origin = image.constBits() + static_cast<std::size_t>(mcus.top() * kBlock) * image.bytesPerLine() +
                                 static_cast<std::size_t>(mcus.left() * kBlock) * 4;
    const std::vector<CoefficientBlock> blocks =
        QuantiseJpegBgrx(origin, mcus.width() * kBlock, mcus.height() * kBlock,
                         static_cast<std::size_t>(image.bytesPerLine()), quality_);
    const std::size_t count = static_cast<std::size_t>(mcus.width()) * static_cast<std::size_t>(mcus.height());
    if (blocks.size() != count * kComponents) return std::nullopt;
    if (std::optional<EncodedArea> compact = Code(compact_, blocks.data(), count, mcus)) return compact;
    return Code(complete_, blocks.data(), count, mcus);
}

bool SplicingJpegEncoder::LaidOutAsBackdrop(const QImage& image) const
{
    return Segmented() && image.size() == image_.size() && image.format() == image_.format() &&
           image.bytesPerLine() == image_.bytesPerLine();
}

bool SplicingJpegEncoder::SameAsBackdrop(const std::uint8_t* pixels, int column, int row) const
{
    const std::size_t stride = static_cast<std::size_t>(image_.bytesPerLine());
    const std::size_t at = static_cast<std::size_t>(row * kBlock) * stride + static_cast<std::size_t>(column * kBlock) * 4;
    const std::uint8_t* backdrop = image_.constBits() + at;
    pixels += at;
    for (int y = 0; y < kBlock; ++y, pixels += stride, backdrop += stride) {
        if (std::memcmp(pixels, backdrop, kBlock * 4) != 0) return false;
    }
    return true;
}

ByteSet SplicingJpegEncoder::Encode(const QImage& image, const std::vector<QRect>& changed,
                              const std::vector<const EncodedArea*>& known, EncoderScratch& scratch) const
{
    if (LaidOutAsBackdrop(image)) {
        // The compact tables code most pictures; one that needs a symbol they
        // lack is coded with the complete ones, and a known area coded with
        // other tables than the picture's is coded again as changed.
        for (const Coding* coding : {&compact_, &complete_}) {
            std::vector<QRect> changedHere = changed;
            std::vector<const EncodedArea*> knownHere;
            for (const EncodedArea* area : known) {
                if (area->coding == coding) {
                    knownHere.push_back(area);
                } else {
                    changedHere.emplace_back(area->firstColumn * kBlock, area->firstRow * kBlock,
                                             area->columns * kBlock, area->rows * kBlock);
                }
            }
            if (std::optional<ByteSet> jpeg = EncodeWith(*coding, image, changedHere, knownHere, scratch)) return std::move(*jpeg);
        }
    }
    return EncodeJpegBgrx(image.constBits(), image.width(), image.height(),
                          static_cast<std::size_t>(image.bytesPerLine()), quality_);
}

bool SplicingJpegEncoder::QuantiseMarked(const std::uint8_t* pixels, const std::vector<std::uint8_t>& marks,
                                   std::size_t count, McuQuantiser& quantiser, std::vector<const std::uint8_t*>& tops,
                                   std::vector<CoefficientBlock>& blocks) const
{
    const auto columns = static_cast<std::size_t>(width_ / kBlock);
    const auto stride = static_cast<std::size_t>(image_.bytesPerLine());
    tops.clear();
    for (std::size_t m = 0; m < marks.size(); ++m) {
        if (marks[m] == kNew) tops.push_back(pixels + (m / columns) * kBlock * stride + (m % columns) * kBlock * 4);
    }
    quantiser.Quantise(tops, stride, quality_, blocks);
    return blocks.size() >= count * kComponents;
}

std::optional<ByteSet> SplicingJpegEncoder::EncodeWith(const Coding& coding, const QImage& image,
                                                 const std::vector<QRect>& changed,
                                                 const std::vector<const EncodedArea*>& known,
                                                 EncoderScratch& scratch) const
{
    using Source = EncoderScratch::Source;
    using Run = EncoderScratch::Run;
    const int columns = width_ / kBlock;
    const EncodedArea& backdrop = coding.backdrop;
    const std::size_t mcus = backdrop.dc.size();
    // A buffer that grew past 1 MiB (a scale-2 picture whose text covers most
    // of it) is let go after the picture, so that a drawing thread keeps little.
    EncoderScratch::Buffers& buffers = *scratch.buffers_;
    // Named references, not a structured binding: lambdas below capture them.
    std::vector<Source>& sources = buffers.sources;
    std::vector<Run>& runs = buffers.runs;
    std::vector<std::uint8_t>& marks = buffers.marks;
    std::vector<const std::uint8_t*>& tops = buffers.tops;
    std::vector<CoefficientBlock>& blocks = buffers.blocks;
    std::vector<std::uint64_t>& masks = buffers.masks;
    std::vector<std::uint8_t>& scan = buffers.scan;
    McuQuantiser& quantiser = buffers.quantiser;
    struct LetGoOfLargeBuffers {
        std::vector<const std::uint8_t*>& tops;
        std::vector<CoefficientBlock>& blocks;
        std::vector<std::uint64_t>& masks;
        std::vector<std::uint8_t>& scan;
        ~LetGoOfLargeBuffers()
        {
            LetGoIfLarge(tops);
            LetGoIfLarge(blocks);
            LetGoIfLarge(masks);
            LetGoIfLarge(scan);
        }
    } letGo{tops, blocks, masks, scan};
    sources.resize(mcus);
    for (std::size_t m = 0; m < mcus; ++m) sources[m] = Source{&backdrop, m};
    for (const EncodedArea* area : known) {
        for (int row = 0; row < area->rows; ++row) {
            for (int column = 0; column < area->columns; ++column) {
                const auto at = static_cast<std::size_t>((area->firstRow + row) * columns + area->firstColumn + column);
                sources[at] = Source{area, static_cast<std::size_t>(row * area->columns + column)};
            }
        }
    }

    // Under the changed areas, an MCU with the backdrop's pixels has its
    // coding; the others are coded anew, handed in the picture's order to the
    // thread's libjpeg compressor. Text leaves many MCUs of its areas bare:
    // they cost a comparison, not a DCT and their codes.
    const std::uint8_t* pixels = image.constBits();  // laid out as the backdrop's: same size and format
    marks.assign(mcus, kUntouched);
    std::size_t changedMcus = 0;
    for (const QRect& rect : changed) {
        const QRect area = rect.intersected(QRect(0, 0, width_, height_));
        if (area.isEmpty()) continue;
        for (int row = area.top() / kBlock; row <= area.bottom() / kBlock; ++row) {
            for (int column = area.left() / kBlock; column <= area.right() / kBlock; ++column) {
                std::uint8_t& mark = marks[static_cast<std::size_t>(row * columns + column)];
                if (mark != kUntouched) continue;
                mark = SameAsBackdrop(pixels, column, row) ? kBackdrop : kNew;
                changedMcus += mark == kNew ? 1 : 0;
            }
        }
    }
    for (std::size_t m = 0; m < mcus; ++m) {
        if (marks[m] == kBackdrop) sources[m] = Source{&backdrop, m};
        if (marks[m] == kNew) sources[m] = Source{nullptr, 0};
    }
    if (changedMcus > 0 && !QuantiseMarked(pixels, marks, changedMcus, quantiser, tops, blocks)) return std::nullopt;

    // Which AC coefficients of each new block are not zero, for the four AC scans to share.
    masks.resize(changedMcus * kComponents);
    for (std::size_t b = 0; b < masks.size(); ++b) masks[b] = NonzeroAcMask(blocks[b]);

    // The new MCUs are coded straight into the scans, in runs; runs of MCUs
    // that follow one another in another coding are copied at once, each scan
    // one after another into `scan`.
    BitWriter writer(scan);
    std::array<std::size_t, kScans> ends{};  // of each scan's bytes
    std::uint32_t uncoded = 0;  // with kUncoded: a symbol without a code was met, the picture is void
    runs.clear();
    for (std::size_t m = 0, fresh = 0; m < mcus;) {
        const Source source = sources[m];
        std::size_t count = 1;
        if (source.area == nullptr) {
            while (m + count < mcus && sources[m + count].area == nullptr) ++count;
            runs.push_back({nullptr, fresh, count});
            fresh += count;
        } else {
            while (m + count < mcus && sources[m + count].area == source.area &&
                   sources[m + count].mcu == source.mcu + count) {
                ++count;
            }
            runs.push_back({source.area, source.mcu, count});
        }
        m += count;
    }
    const auto forEachRun = [&](auto&& onNew, auto&& onCopied) {
        for (const Run& each : runs) {
            if (each.area == nullptr) {
                onNew(each.first, each.count);
            } else {
                onCopied(*each.area, each.first, each.count);
            }
        }
    };

    // The DC scan. Only the first MCU of a copied run has a block before it
    // other than in its coding: its DC values are coded anew, the rest copied.
    std::array<int, kComponents> predicted{};
    forEachRun(
        [&](std::size_t fresh, std::size_t count) {
            BitWriter::Registers registers = writer.Acquire(count * kComponents * 4);
            for (std::size_t m = fresh; m < fresh + count; ++m) {
                for (int c = 0; c < kComponents; ++c) {
                    const auto component = static_cast<std::size_t>(c);
                    const int dc = blocks[m * kComponents + component][0];
                    CodeDc(registers, coding.dc[DcTableOf(c)], dc - predicted[component]);
                    predicted[component] = dc;
                }
            }
            writer.Release(registers);
        },
        [&](const EncodedArea& area, std::size_t first, std::size_t count) {
            writer.Reserve(kComponents * 4);
            for (int c = 0; c < kComponents; ++c) {
                const auto component = static_cast<std::size_t>(c);
                CodeDc(writer, coding.dc[DcTableOf(c)], area.dc[first][component] - predicted[component]);
            }
            const CodedScan& coded = area.scans[0];
            writer.Copy(coded.bits.data(), coded.start[first + 1], coded.start[first + count]);
            for (std::size_t c = 0; c < kComponents; ++c) predicted[c] = area.dc[first + count - 1][c];
        });
    ends[0] = writer.Finish();

    // The AC scans. A copied run's bits from its first block with codes to the
    // end of its last; the runs of empty bands around them join those of the
    // blocks before and after.
    for (std::size_t s = 0; s < kAcScans; ++s) {
        const AcScan& layout = kAcScanLayout[s];
        const HuffmanCode& ac = coding.ac[s];
        unsigned emptyBands = 0;  // the pending run of them
        forEachRun(
            [&](std::size_t fresh, std::size_t count) {
                BitWriter::Registers registers = writer.Acquire(count * kMostBlockBytes);
                for (std::size_t m = fresh; m < fresh + count; ++m) {
                    const std::size_t b = m * kComponents + static_cast<std::size_t>(layout.component);
                    const std::uint64_t bits = masks[b] & BandMask(layout);
                    if (bits != 0) {
                        FlushRun(registers, ac, emptyBands, uncoded);
                        CodeBand(registers, blocks[b], bits, layout.first, ac, coding.small[s], uncoded);
                    }
                    if ((bits >> layout.last & 1) == 0) AddToRun(registers, ac, emptyBands, 1, uncoded);
                }
                writer.Release(registers);
            },
            [&](const EncodedArea& area, std::size_t first, std::size_t count) {
                const auto& coded = area.acBlocks;
                const std::int32_t firstCoded = coded[first][s].nextCoded;
                writer.Reserve(8);
                if (firstCoded < 0 || static_cast<std::size_t>(firstCoded) >= first + count) {
                    AddToRun(writer, ac, emptyBands, static_cast<unsigned>(count), uncoded);
                    return;
                }
                const auto lastCoded = static_cast<std::size_t>(coded[first + count - 1][s].lastCoded);
                AddToRun(writer, ac, emptyBands, static_cast<unsigned>(static_cast<std::size_t>(firstCoded) - first), uncoded);
                writer.Reserve(8);
                FlushRun(writer, ac, emptyBands, uncoded);
                const std::uint32_t end = coded[lastCoded][s].end;
                writer.Copy(area.scans[s + 1].bits.data(), coded[static_cast<std::size_t>(firstCoded)][s].start, end >> 1);
                writer.Reserve(8);
                AddToRun(writer, ac, emptyBands, (end & 1) + static_cast<unsigned>(first + count - 1 - lastCoded), uncoded);
            });
        writer.Reserve(8);
        FlushRun(writer, ac, emptyBands, uncoded);
        ends[s + 1] = writer.Finish();
    }
    if ((uncoded & kUncoded) != 0) return std::nullopt;

    // The JPEG is given its exact size at once: it is kept as long as it is
    // cached, and a spare capacity would go uncounted.
    std::size_t size = coding.header.size() + CountFF(scan.data(), ends.back()) + ends.back() + 2;
    for (const ByteSet& header : coding.scanHeaders) size += header.size();
    ByteSet jpeg;
    jpeg.reserve(size);
    jpeg.insert(jpeg.end(), coding.header.begin(), coding.header.end());
    AppendStuffed(jpeg, scan.data(), ends[0]);
    for (std::size_t s = 0; s < kAcScans; ++s) {
        jpeg.insert(jpeg.end(), coding.scanHeaders[s].begin(), coding.scanHeaders[s].end());
        AppendStuffed(jpeg, scan.data() + ends[s], ends[s + 1] - ends[s]);
    }
    jpeg.push_back(0xFF);
    jpeg.push_back(0xD9);
    return jpeg;
}
