#include "service/picture/segmented_jpeg.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "service/picture/bit_writer.h"

namespace {

constexpr int kComponents = 3;
constexpr int kBlock = 8;
// The most bytes one block's codes can take: 64 codes of at most 16 bits, each
// with at most 11 bits after it, and zero-run codes between them.
constexpr std::size_t kMostBlockBytes = 64 * 4 + 16;

// A flag in a coded word (or an OR of them) for a symbol without a code.
constexpr std::uint32_t kUncoded = 1u << 31;

// Luminance codes with the first tables, both chrominance components with the
// second: baseline JPEG allows two of each kind. (A table for each component
// makes the pictures larger: the third pair of tables costs more than it saves.)
constexpr std::size_t kTables = 2;
constexpr std::size_t TableOf(int component) { return component == 0 ? 0 : 1; }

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

// Hands `sink` the symbols of a block's AC coefficients, in coding order: each
// value after the zeros before it (sixteen at a time as a zero-run symbol), and
// the end of the block where zeros end it.
template <typename Sink>
[[gnu::always_inline]] inline void AcSymbols(const CoefficientBlock& block, Sink&& sink)
{
    int previous = 0;
    for (std::uint64_t bits = NonzeroAcMask(block); bits != 0; bits &= bits - 1) {
        const int k = std::countr_zero(bits);
        int zeros = k - previous - 1;
        previous = k;
        for (; zeros > 15; zeros -= 16) sink(0xF0, 0, 0);
        const Category category = CategoryOf(block[kNaturalOfZigzag[static_cast<std::size_t>(k)]]);
        sink(zeros << 4 | category.size, category.extra, category.size);
    }
    if (previous < 63) sink(0x00, 0, 0);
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
    std::array<SymbolCounts, kTables> dc{};
    std::array<SymbolCounts, kTables> ac{};
};

// Counts the symbols of a picture's blocks (Y, Cb, Cr of each MCU), coded in
// one run from the first.
void CountSymbols(const CoefficientBlock* blocks, std::size_t count, Counts& counts)
{
    std::array<int, kComponents> predicted{};
    for (std::size_t b = 0; b < count; ++b) {
        const auto component = static_cast<int>(b % kComponents);
        const std::size_t table = TableOf(component);
        const int dc = blocks[b][0];
        ++counts.dc[table][static_cast<std::size_t>(CategoryOf(dc - predicted[static_cast<std::size_t>(component)]).size)];
        predicted[static_cast<std::size_t>(component)] = dc;
        AcSymbols(blocks[b], [&](int symbol, std::uint32_t, int) { ++counts.ac[table][static_cast<std::size_t>(symbol)]; });
    }
}

// Every symbol that 8-bit baseline coding can send gets a code, however rare:
// a picture unlike the samples must still be coded with the same tables.
void CountEverySymbolOnce(Counts& counts)
{
    for (std::size_t table = 0; table < kTables; ++table) {
        for (std::size_t size = 0; size <= 11; ++size) counts.dc[table][size] = std::max(counts.dc[table][size], 1u);
        for (std::size_t run = 0; run < 16; ++run) {
            for (std::size_t size = 1; size <= 10; ++size) {
                std::uint32_t& count = counts.ac[table][run << 4 | size];
                count = std::max(count, 1u);
            }
        }
        counts.ac[table][0x00] = std::max(counts.ac[table][0x00], 1u);
        counts.ac[table][0xF0] = std::max(counts.ac[table][0xF0], 1u);
    }
}

// Inlined into the coding loops, where it is most of the work.
template <typename Writer>
[[gnu::always_inline]] inline void Put(Writer& writer, const HuffmanCode& code, int symbol, std::uint32_t extra, int extraBits)
{
    const std::uint32_t entry = code.entry[static_cast<std::size_t>(symbol)];
    writer.Put((entry >> 8) << extraBits | extra, static_cast<int>(entry & 0xFF) + extraBits);
}

template <typename Writer>
void CodeDc(Writer& writer, const HuffmanCode& code, int difference)
{
    const Category category = CategoryOf(difference);
    Put(writer, code, category.size, category.extra, category.size);
}

// Codes a block's AC coefficients, as AcSymbols gives them, through `registers`.
// Most of a text block's values lie within ±63: one load from `small` gives
// the code and the bits after it; larger values take the general way.
[[gnu::always_inline]] inline void CodeAc(BitWriter::Registers& registers, const CoefficientBlock& block,
                                          const HuffmanCode& ac, const SmallValueCodes& small, std::uint32_t& uncoded)
{
    const auto put = [&](int symbol, std::uint32_t extra, int extraBits) {
        const std::uint32_t entry = ac.entry[static_cast<std::size_t>(symbol)];
        uncoded |= entry == 0 ? kUncoded : 0;
        registers.Put((entry >> 8) << extraBits | extra, static_cast<int>(entry & 0xFF) + extraBits);
    };
    int previous = 0;
    for (std::uint64_t bits = NonzeroAcMask(block); bits != 0; bits &= bits - 1) {
        const int k = std::countr_zero(bits);
        int zeros = k - previous - 1;
        previous = k;
        for (; zeros > 15; zeros -= 16) put(0xF0, 0, 0);
        const int value = block[kNaturalOfZigzag[static_cast<std::size_t>(k)]];
        if (static_cast<unsigned>(value + SmallValueCodes::kLargest) <= 2 * SmallValueCodes::kLargest) {
            const std::uint32_t word = small.word[static_cast<std::size_t>(zeros * SmallValueCodes::kValues + value +
                                                                          SmallValueCodes::kLargest)];
            uncoded |= word;
            registers.Put(word >> 5 & 0x3FFFFF, static_cast<int>(word & 31));
        } else {
            const Category category = CategoryOf(value);
            put(zeros << 4 | category.size, category.extra, category.size);
        }
    }
    if (previous < 63) put(0x00, 0, 0);
}

// Position of the bits that `registers` will write next, `writer` being where
// they were acquired at `start` (its position then) and `first` (its output then).
std::uint32_t PositionOf(const BitWriter::Registers& registers, std::uint64_t start, const std::uint8_t* first)
{
    return static_cast<std::uint32_t>((start & ~std::uint64_t{7}) +
                                      static_cast<std::uint64_t>(registers.out - first) * 8 +
                                      static_cast<std::uint64_t>(registers.pending));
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

void AppendHuffmanTables(ByteSet& out, const std::vector<HuffmanCode>& dc, const std::vector<HuffmanCode>& ac)
{
    std::size_t length = 2;
    for (std::size_t t = 0; t < dc.size(); ++t) length += 2 * (1 + 16) + dc[t].symbols.size() + ac[t].symbols.size();
    out.insert(out.end(), {0xFF, 0xC4, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF)});
    for (std::size_t t = 0; t < dc.size(); ++t) {
        for (const auto& [kind, code] : {std::pair{0x00, &dc[t]}, std::pair{0x10, &ac[t]}}) {
            out.push_back(static_cast<std::uint8_t>(kind | static_cast<int>(t)));
            out.insert(out.end(), code->lengths.begin(), code->lengths.end());
            out.insert(out.end(), code->symbols.begin(), code->symbols.end());
        }
    }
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

SegmentedJpeg::SegmentedJpeg(const QImage& image, int quality, const std::vector<QImage>& samples)
    : width_(image.width()), height_(image.height()), quality_(quality)
{
    if (width_ <= 0 || height_ <= 0 || width_ % kBlock != 0 || height_ % kBlock != 0 || image.depth() != 32) return;
    const std::vector<CoefficientBlock> blocks = QuantiseJpegBgrx(
        image.constBits(), width_, height_, static_cast<std::size_t>(image.bytesPerLine()), quality);
    const std::size_t mcus = static_cast<std::size_t>(width_ / kBlock) * static_cast<std::size_t>(height_ / kBlock);
    if (blocks.size() != mcus * kComponents) return;

    image_ = image;
    Counts counts;
    CountSymbols(blocks.data(), blocks.size(), counts);
    for (const QImage& sample : samples) {
        if (sample.size() != image.size() || sample.format() != image.format()) continue;
        const std::vector<CoefficientBlock> drawn = QuantiseJpegBgrx(
            sample.constBits(), width_, height_, static_cast<std::size_t>(sample.bytesPerLine()), quality);
        CountSymbols(drawn.data(), drawn.size(), counts);
    }
    const ByteSet whole = EncodeJpegBgrx(image.constBits(), width_, height_,
                                         static_cast<std::size_t>(image.bytesPerLine()), quality);
    const std::vector<Segment> segments = SegmentsUpToScan(whole);
    if (segments.empty()) return;
    const QRect all(0, 0, width_ / kBlock, height_ / kBlock);
    const auto makeCoding = [&](const Counts& made) {
        Coding coding;
        for (std::size_t t = 0; t < kTables; ++t) {
            coding.dc.push_back(MakeHuffmanCode(made.dc[t]));
            coding.ac.push_back(MakeHuffmanCode(made.ac[t]));
            coding.small.push_back(MakeSmallValueCodes(coding.ac.back()));
        }
        // libjpeg's own headers, with these tables in place of its standard ones.
        coding.header.assign(whole.begin(), whole.begin() + 2);
        for (const Segment& segment : segments) {
            if (segment.marker == 0xC4) continue;
            if (segment.marker == 0xDA) AppendHuffmanTables(coding.header, coding.dc, coding.ac);
            coding.header.insert(coding.header.end(), whole.begin() + static_cast<std::ptrdiff_t>(segment.begin),
                                 whole.begin() + static_cast<std::ptrdiff_t>(segment.end));
        }
        return coding;
    };
    // Each symbol listed costs the tables a byte: the compact ones list every
    // DC category (few), and the AC symbols the samples sent, widened to a
    // staircase: after a run of zeros, every size up to one more than the
    // largest seen after that run or a longer one. Pictures unlike the
    // samples then still rarely need a symbol outside.
    for (std::size_t t = 0; t < kTables; ++t) {
        for (std::size_t size = 0; size <= 11; ++size) counts.dc[t][size] = std::max(counts.dc[t][size], 1u);
        std::size_t largest = 0;
        for (std::size_t run = 16; run-- > 0;) {
            for (std::size_t size = 1; size <= 10; ++size) {
                if (counts.ac[t][run << 4 | size] > 0) largest = std::max(largest, size);
            }
            for (std::size_t size = 1; size <= std::min<std::size_t>(largest + 1, 10); ++size) {
                counts.ac[t][run << 4 | size] = std::max(counts.ac[t][run << 4 | size], 1u);
            }
        }
        counts.ac[t][0x00] = std::max(counts.ac[t][0x00], 1u);
        counts.ac[t][0xF0] = std::max(counts.ac[t][0xF0], 1u);
    }
    compact_ = makeCoding(counts);
    CountEverySymbolOnce(counts);
    complete_ = makeCoding(counts);
    for (Coding* coding : {&compact_, &complete_}) {
        std::optional<EncodedArea> backdrop = Code(*coding, blocks.data(), mcus, all);
        if (!backdrop) return;  // cannot be: the backdrop's symbols were counted
        backdrop->bits.shrink_to_fit();
        coding->backdrop = std::move(*backdrop);
    }
}

std::optional<SegmentedJpeg::EncodedArea> SegmentedJpeg::Code(const Coding& coding, const CoefficientBlock* blocks,
                                                              std::size_t mcus, const QRect& mcuArea) const
{
    EncodedArea area;
    if (!CodeInto(coding, blocks, mcus, mcuArea, area)) return std::nullopt;
    return area;
}

bool SegmentedJpeg::CodeInto(const Coding& coding, const CoefficientBlock* blocks, std::size_t mcus,
                             const QRect& mcuArea, EncodedArea& area) const
{
    area.firstColumn = mcuArea.left();
    area.columns = mcuArea.width();
    area.firstRow = mcuArea.top();
    area.rows = mcuArea.height();
    area.coding = &coding;
    area.mcus.resize(mcus);
    area.bits.resize(std::max(area.bits.size(), mcus * kComponents * 48));  // about twice what text's blocks take, as a start
    BitWriter writer(area.bits);
    std::array<int, kComponents> predicted{};
    std::uint32_t uncoded = 0;  // with kUncoded: a symbol without a code was met, the bits are void
    for (std::size_t m = 0; m < area.mcus.size(); ++m) {
        McuBits& bits = area.mcus[m];
        const std::uint64_t start = writer.Position();
        BitWriter::Registers registers = writer.Acquire(kComponents * kMostBlockBytes);
        const std::uint8_t* first = registers.out;
        for (int c = 0; c < kComponents; ++c) {
            const CoefficientBlock& block = blocks[m * kComponents + static_cast<std::size_t>(c)];
            const auto component = static_cast<std::size_t>(c);
            bits.start[component] = PositionOf(registers, start, first);
            bits.dc[component] = block[0];
            CodeDc(registers, coding.dc[TableOf(c)], block[0] - predicted[component]);
            predicted[component] = block[0];
            bits.acStart[component] = PositionOf(registers, start, first);
            CodeAc(registers, block, coding.ac[TableOf(c)], coding.small[TableOf(c)], uncoded);
        }
        bits.end = PositionOf(registers, start, first);
        writer.Release(registers);
        if ((uncoded & kUncoded) != 0) return false;
    }
    // Whole bytes, and the 8 spare ones that reading bits from them may touch.
    area.bits.resize(static_cast<std::size_t>((writer.Position() + 7) / 8) + 8);
    return true;
}

ByteSet SegmentedJpeg::Encode(const QImage& image, const QRect& changed) const
{
    return Encode(image, std::vector<QRect>{changed});
}

std::optional<SegmentedJpeg::EncodedArea> SegmentedJpeg::EncodeArea(const QImage& image, const QRect& rect) const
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

bool SegmentedJpeg::LaidOutAsBackdrop(const QImage& image) const
{
    return Segmented() && image.size() == image_.size() && image.format() == image_.format() &&
           image.bytesPerLine() == image_.bytesPerLine();
}

bool SegmentedJpeg::SameAsBackdrop(const std::uint8_t* pixels, int column, int row) const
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

ByteSet SegmentedJpeg::Encode(const QImage& image, const std::vector<QRect>& changed,
                              const std::vector<const EncodedArea*>& known) const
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
            if (std::optional<ByteSet> jpeg = EncodeWith(*coding, image, changedHere, knownHere)) return std::move(*jpeg);
        }
    }
    return EncodeJpegBgrx(image.constBits(), image.width(), image.height(),
                          static_cast<std::size_t>(image.bytesPerLine()), quality_);
}

bool SegmentedJpeg::QuantiseMarked(const std::uint8_t* pixels, const std::vector<std::uint8_t>& marks,
                                   std::size_t count, std::vector<std::uint8_t>& strip,
                                   std::vector<CoefficientBlock>& blocks) const
{
    // libjpeg takes pictures up to 65,500 pixels wide: the strip wraps into
    // rows of at most 1,024 MCUs, as even as they can be.
    const std::size_t stripRows = (count + 1023) / 1024;
    const std::size_t perRow = (count + stripRows - 1) / stripRows;
    const std::size_t stride = perRow * kBlock * 4;
    const auto columns = static_cast<std::size_t>(width_ / kBlock);
    const auto pictureStride = static_cast<std::size_t>(image_.bytesPerLine());
    strip.assign(stride * stripRows * kBlock, 0);
    std::size_t packed = 0;
    for (std::size_t m = 0; m < marks.size(); ++m) {
        if (marks[m] != kNew) continue;
        const std::uint8_t* from = pixels + (m / columns) * kBlock * pictureStride + (m % columns) * kBlock * 4;
        std::uint8_t* to = strip.data() + (packed / perRow) * kBlock * stride + (packed % perRow) * kBlock * 4;
        for (int y = 0; y < kBlock; ++y, from += pictureStride, to += stride) std::memcpy(to, from, kBlock * 4);
        ++packed;
    }
    QuantiseJpegBgrx(strip.data(), static_cast<int>(perRow) * kBlock, static_cast<int>(stripRows) * kBlock, stride,
                     quality_, blocks);
    return blocks.size() >= count * kComponents;
}

std::optional<ByteSet> SegmentedJpeg::EncodeWith(const Coding& coding, const QImage& image,
                                                 const std::vector<QRect>& changed,
                                                 const std::vector<const EncodedArea*>& known) const
{
    // Each MCU comes from the backdrop or a known area, the last winning, or
    // is new (no area): coded straight into the picture's scan.
    struct Source {
        const EncodedArea* area;
        std::size_t mcu;
    };
    const int columns = width_ / kBlock;
    const EncodedArea& backdrop = coding.backdrop;
    const std::size_t mcus = backdrop.mcus.size();
    // What a thread codes with is its own, kept from picture to picture:
    // allocating it for each costs more than coding. A buffer that grew past
    // 1 MiB (a scale-2 picture whose text covers most of it) is let go after
    // the picture, so that a drawing thread keeps little.
    thread_local std::vector<Source> sources;
    thread_local std::vector<std::uint8_t> marks;
    thread_local std::vector<std::uint8_t> strip;
    thread_local std::vector<CoefficientBlock> blocks;
    thread_local std::vector<std::uint8_t> scan;
    struct LetGoOfLargeBuffers {
        ~LetGoOfLargeBuffers()
        {
            LetGoIfLarge(strip);
            LetGoIfLarge(blocks);
            LetGoIfLarge(scan);
        }
    } letGo;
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
    // coding; the others are coded anew, packed one after another in the
    // picture's order into one strip that libjpeg quantises at once. Text
    // leaves many MCUs of its areas bare: they cost a comparison, not a DCT
    // and their codes.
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
    if (changedMcus > 0 && !QuantiseMarked(pixels, marks, changedMcus, strip, blocks)) return std::nullopt;

    // The new MCUs are coded straight into the scan, in runs; runs of MCUs
    // that follow one another in another coding are copied at once. Only the
    // first MCU of a copied run has a block before it other than in its
    // coding: its DC values are coded anew, and its AC codes copied.
    BitWriter writer(scan);
    std::array<int, kComponents> predicted{};
    std::uint32_t uncoded = 0;  // with kUncoded: a symbol without a code was met, the picture is void
    const CoefficientBlock* next = blocks.data();  // the next new MCU's blocks
    for (std::size_t m = 0; m < mcus;) {
        const Source source = sources[m];
        if (source.area == nullptr) {
            for (; m < mcus && sources[m].area == nullptr; ++m, next += kComponents) {
                BitWriter::Registers registers = writer.Acquire(kComponents * kMostBlockBytes);
                for (int c = 0; c < kComponents; ++c) {
                    const CoefficientBlock& block = next[c];
                    const auto component = static_cast<std::size_t>(c);
                    CodeDc(registers, coding.dc[TableOf(c)], block[0] - predicted[component]);
                    predicted[component] = block[0];
                    CodeAc(registers, block, coding.ac[TableOf(c)], coding.small[TableOf(c)], uncoded);
                }
                writer.Release(registers);
            }
            if ((uncoded & kUncoded) != 0) return std::nullopt;
            continue;
        }
        std::size_t count = 1;
        while (m + count < mcus && sources[m + count].area == source.area && sources[m + count].mcu == source.mcu + count) {
            ++count;
        }
        const std::vector<McuBits>& bits = source.area->mcus;
        const std::uint8_t* coded = source.area->bits.data();
        const McuBits& first = bits[source.mcu];
        for (int c = 0; c < kComponents; ++c) {
            const auto component = static_cast<std::size_t>(c);
            writer.Reserve(8);
            CodeDc(writer, coding.dc[TableOf(c)], first.dc[component] - predicted[component]);
            writer.Copy(coded, first.acStart[component], c + 1 < kComponents ? first.start[component + 1] : first.end);
        }
        const McuBits& last = bits[source.mcu + count - 1];
        if (count > 1) writer.Copy(coded, bits[source.mcu + 1].start[0], last.end);
        for (std::size_t c = 0; c < kComponents; ++c) predicted[c] = last.dc[c];
        m += count;
    }
    const std::size_t size = writer.Finish();

    // The JPEG is given its exact size at once: it is kept as long as it is
    // cached, and a spare capacity would go uncounted.
    ByteSet jpeg;
    jpeg.reserve(coding.header.size() + size + CountFF(scan.data(), size) + 2);
    jpeg.insert(jpeg.end(), coding.header.begin(), coding.header.end());
    AppendStuffed(jpeg, scan.data(), size);
    jpeg.push_back(0xFF);
    jpeg.push_back(0xD9);
    return jpeg;
}
