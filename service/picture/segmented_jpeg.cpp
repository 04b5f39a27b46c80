#include "service/picture/segmented_jpeg.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kComponents = 3;
constexpr int kBlock = 8;

// The AC coefficients of each component go in two bands: the first few, dense
// and low, and the rest, mostly zero, whose runs of empty blocks code in a few bits.
struct Band {
    int first;
    int last;
};
constexpr std::array<Band, 2> kBands = {{{1, 5}, {6, 63}}};
constexpr int kScans = 1 + static_cast<int>(kBands.size()) * kComponents;
constexpr int kTables = kComponents + static_cast<int>(kBands.size()) * kComponents;
// A run of bands that end in zeros is coded in one symbol up to this length.
constexpr unsigned kLongestRun = 0x7FFF;

// Scan 0 codes the DC coefficients with tables 0–2 (one per component); scan
// s > 0 codes component (s - 1) % 3, band (s - 1) / 3, with table 2 + s.
int ComponentOf(int scan) { return (scan - 1) % kComponents; }
Band BandOf(int scan) { return kBands[static_cast<std::size_t>((scan - 1) / kComponents)]; }
int AcTableOf(int scan) { return kComponents + scan - 1; }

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

// Which of a block's coefficients are not zero: bit k for the k-th in zigzag order.
std::uint64_t NonzeroMask(const CoefficientBlock& block)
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
    return zigzag;
}

std::vector<std::uint64_t> NonzeroMasks(const std::vector<CoefficientBlock>& blocks)
{
    std::vector<std::uint64_t> masks(blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) masks[b] = NonzeroMask(blocks[b]);
    return masks;
}

// The bits of a band's coefficients in a zigzag mask.
std::uint64_t BandBits(Band band)
{
    const std::uint64_t upTo = band.last == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (band.last + 1)) - 1;
    return upTo & ~((std::uint64_t{1} << band.first) - 1);
}

std::uint64_t LoadBigEndian64(const std::uint8_t* at)
{
    std::uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return __builtin_bswap64(value);
}

void StoreBigEndian64(std::uint8_t* at, std::uint64_t value)
{
    value = __builtin_bswap64(value);
    std::memcpy(at, &value, sizeof value);
}

// `count` (1–32) bits of `bytes` from bit `at` on; `bytes` has 8 spare bytes after its end.
std::uint32_t ReadBits(const std::uint8_t* bytes, std::uint64_t at, int count)
{
    return static_cast<std::uint32_t>((LoadBigEndian64(bytes + (at >> 3)) << (at & 7)) >> (64 - count));
}

// Writes bits first to last, with no byte stuffing, into a buffer that it
// grows only in Reserve.
class BitWriter {
public:
    BitWriter(std::vector<std::uint8_t>& out, const std::vector<SegmentedJpeg::Code>& codes) : out_(out), codes_(codes)
    {
        if (out_.size() < 4096) out_.resize(4096);
    }

    // Room for `bytes` more bytes, and for what the accumulator holds.
    void Reserve(std::size_t bytes)
    {
        if (size_ + bytes + 16 > out_.size()) out_.resize(std::max(out_.size() * 2, size_ + bytes + 16));
    }

    // `count` (at most 32) bits, the lowest of `value`, which has no others set.
    void Put(std::uint32_t value, int count)
    {
        if (size_ + 8 > out_.size()) out_.resize(out_.size() * 2);
        accumulator_ = accumulator_ << count | value;
        pending_ += count;
        if (pending_ >= 32) {
            pending_ -= 32;
            const auto word = static_cast<std::uint32_t>(accumulator_ >> pending_);
            out_[size_] = static_cast<std::uint8_t>(word >> 24);
            out_[size_ + 1] = static_cast<std::uint8_t>(word >> 16);
            out_[size_ + 2] = static_cast<std::uint8_t>(word >> 8);
            out_[size_ + 3] = static_cast<std::uint8_t>(word);
            size_ += 4;
        }
    }

    void Symbol(int table, int symbol, std::uint32_t extra, int extraBits)
    {
        const std::uint32_t entry = codes_[static_cast<std::size_t>(table)].entry[static_cast<std::size_t>(symbol)];
        if (entry == 0) uncoded_ = true;
        Put((entry >> 8) << extraBits | extra, static_cast<int>(entry & 0xFF) + extraBits);
    }

    // Codes the coefficients of `block` that `bits` marks (in zigzag order,
    // NonzeroMask), each after the zeros since the one before or since
    // coefficient `previous` + 1. The hot path of a new picture: the state is
    // kept in locals, which the bytes written cannot alias.
    void Coefficients(int table, const CoefficientBlock& block, std::uint64_t bits, int previous)
    {
        Reserve(64 * 4 + 16);
        const std::uint32_t* entries = codes_[static_cast<std::size_t>(table)].entry.data();
        const std::uint32_t zeroRun = entries[0xF0];
        std::uint8_t* out = out_.data() + size_;
        std::uint64_t accumulator = accumulator_;
        int pending = pending_;
        std::uint32_t missing = 0;
        // After each code, every whole byte of the pending bits is written: eight
        // bytes are stored (the spare ones rewritten later), none branched on.
        const auto put = [&out, &accumulator, &pending](std::uint32_t value, int count) {
            accumulator = accumulator << count | value;
            pending += count;
            StoreBigEndian64(out, accumulator << (63 - pending) << 1);
            out += pending >> 3;
            pending &= 7;
        };
        for (; bits != 0; bits &= bits - 1) {
            const int k = __builtin_ctzll(bits);
            int zeros = k - previous - 1;
            previous = k;
            for (; zeros > 15; zeros -= 16) {
                missing |= static_cast<std::uint32_t>(zeroRun == 0);
                put(zeroRun >> 8, static_cast<int>(zeroRun & 0xFF));
            }
            const int value = block[kNaturalOfZigzag[static_cast<std::size_t>(k)]];
            const int sign = value >> 31;
            const auto magnitude = static_cast<unsigned>((value ^ sign) - sign);
            const int size = 32 - __builtin_clz(magnitude);
            const std::uint32_t entry = entries[zeros << 4 | size];
            missing |= static_cast<std::uint32_t>(entry == 0);
            const std::uint32_t extra = static_cast<std::uint32_t>(value + sign) & ((1u << size) - 1);
            put((entry >> 8) << size | extra, static_cast<int>(entry & 0xFF) + size);
        }
        size_ = static_cast<std::size_t>(out - out_.data());
        accumulator_ = accumulator;
        pending_ = pending;
        uncoded_ = uncoded_ || missing != 0;
    }

    std::uint64_t Position() const { return static_cast<std::uint64_t>(size_) * 8 + static_cast<std::uint64_t>(pending_); }

    // A symbol was met that the tables have no code for: what was written is void.
    bool MetUncodedSymbol() const { return uncoded_; }

    // Bits `begin` to `end` of `bytes` (which has 8 spare bytes after its end).
    void Copy(const std::uint8_t* bytes, std::uint64_t begin, std::uint64_t end)
    {
        Reserve(static_cast<std::size_t>((end - begin) / 8) + 16);
        if (end - begin >= 128) {
            // To a byte boundary, then whole bytes eight at a time, shifted into place.
            if (const int fill = (8 - pending_ % 8) % 8; fill > 0) {
                Put(ReadBits(bytes, begin, fill), fill);
                begin += static_cast<std::uint64_t>(fill);
            }
            while (pending_ > 0) {
                pending_ -= 8;
                out_[size_++] = static_cast<std::uint8_t>(accumulator_ >> pending_);
            }
            const auto whole = static_cast<std::size_t>((end - begin) / 8);
            const std::uint8_t* from = bytes + (begin >> 3);
            std::uint8_t* to = out_.data() + size_;
            const int shift = static_cast<int>(begin & 7);
            if (shift == 0) {
                std::memcpy(to, from, whole);
            } else {
                for (std::size_t i = 0; i < whole; i += 8) {
                    StoreBigEndian64(to + i, LoadBigEndian64(from + i) << shift | from[i + 8] >> (8 - shift));
                }
            }
            size_ += whole;
            begin += static_cast<std::uint64_t>(whole) * 8;
        }
        while (begin < end) {
            const int count = static_cast<int>(std::min<std::uint64_t>(32, end - begin));
            Put(ReadBits(bytes, begin, count), count);
            begin += static_cast<std::uint64_t>(count);
        }
    }

    // Pads the last byte with ones; answers the size in bytes.
    std::size_t Finish()
    {
        if (const int pad = (8 - pending_ % 8) % 8; pad > 0) Put((1u << pad) - 1, pad);
        while (pending_ > 0) {
            pending_ -= 8;
            out_[size_++] = static_cast<std::uint8_t>(accumulator_ >> pending_);
        }
        return size_;
    }

private:
    std::vector<std::uint8_t>& out_;
    const std::vector<SegmentedJpeg::Code>& codes_;
    std::size_t size_ = 0;
    std::uint64_t accumulator_ = 0;
    int pending_ = 0;  // bits in the accumulator not yet written, fewer than 32
    bool uncoded_ = false;
};

// Counts the symbols that coding would write, for making the tables.
struct SymbolCounter {
    std::vector<std::array<std::uint32_t, 256>> counts = std::vector<std::array<std::uint32_t, 256>>(kTables);
    void Symbol(int table, int symbol, std::uint32_t, int) { ++counts[static_cast<std::size_t>(table)][static_cast<std::size_t>(symbol)]; }
    void Reserve(std::size_t) {}
    std::uint64_t Position() const { return 0; }
};

int BitLength(unsigned value) { return static_cast<int>(std::bit_width(value)); }

// A value as its size category and the bits that follow the category's code.
template <typename Sink>
void CodeValue(Sink& sink, int table, int runOfZeros, int value)
{
    const unsigned magnitude = static_cast<unsigned>(value < 0 ? -value : value);
    const int size = BitLength(magnitude);
    const unsigned extra = (value < 0 ? static_cast<unsigned>(value - 1) : magnitude) & ((1u << size) - 1);
    sink.Symbol(table, runOfZeros << 4 | size, extra, size);
}

template <typename Sink>
void FlushRun(Sink& sink, int table, unsigned& run)
{
    if (run == 0) return;
    const int size = BitLength(run) - 1;
    sink.Symbol(table, size << 4, run & ((1u << size) - 1), size);
    run = 0;
}

template <typename Sink>
void AddToRun(Sink& sink, int table, unsigned& run, unsigned blocks)
{
    run += blocks;
    while (run >= kLongestRun) {
        unsigned longest = kLongestRun;
        FlushRun(sink, table, longest);
        run -= kLongestRun;
    }
}

// Codes a block's band after the pending run, when the band is not all zero;
// answers whether it was not. Where the band's coefficients start in the
// sink, after the run, goes to `start`. `mask` tells which coefficients are
// not zero (NonzeroMask): only those are visited.
template <typename Sink>
bool CodeBand(Sink& sink, int table, const CoefficientBlock& block, std::uint64_t mask, Band band, unsigned& run,
              std::uint64_t* start = nullptr)
{
    std::uint64_t bits = mask & BandBits(band);
    if (bits == 0) {
        AddToRun(sink, table, run, 1);
        return false;
    }
    sink.Reserve(16);
    FlushRun(sink, table, run);
    if (start != nullptr) *start = sink.Position();
    const bool endsInZeros = (bits >> band.last & 1) == 0;
    if constexpr (requires { sink.Coefficients(table, block, bits, band.first - 1); }) {
        sink.Coefficients(table, block, bits, band.first - 1);
    } else {
        int previous = band.first - 1;
        for (; bits != 0; bits &= bits - 1) {
            const int k = __builtin_ctzll(bits);
            int zeros = k - previous - 1;
            for (; zeros > 15; zeros -= 16) sink.Symbol(table, 0xF0, 0, 0);
            CodeValue(sink, table, zeros, block[kNaturalOfZigzag[static_cast<std::size_t>(k)]]);
            previous = k;
        }
    }
    if (endsInZeros) AddToRun(sink, table, run, 1);
    return true;
}

template <typename Sink>
void CodeDcOfMcu(Sink& sink, const CoefficientBlock* blocks, std::array<int, kComponents>& predicted)
{
    sink.Reserve(3 * 4 + 16);
    for (int c = 0; c < kComponents; ++c) {
        const int dc = blocks[c][0];
        CodeValue(sink, c, 0, dc - predicted[static_cast<std::size_t>(c)]);
        predicted[static_cast<std::size_t>(c)] = dc;
    }
}

// Codes one whole scan of `blocks` (Y, Cb, Cr of each of `mcus` MCUs);
// with `record`, notes where each unit's bits are.
template <typename Sink>
void CodeScan(Sink& sink, int scan, const std::vector<CoefficientBlock>& blocks,
              const std::vector<std::uint64_t>& masks, int mcus, SegmentedJpeg::CodedScan* record)
{
    const auto units = static_cast<std::size_t>(mcus);
    if (scan == 0) {
        std::array<int, kComponents> predicted{};
        if (record != nullptr) record->start.resize(units + 1);
        for (std::size_t m = 0; m < units; ++m) {
            if (record != nullptr) record->start[m] = static_cast<std::uint32_t>(sink.Position());
            CodeDcOfMcu(sink, &blocks[m * kComponents], predicted);
        }
        if (record != nullptr) record->start[units] = static_cast<std::uint32_t>(sink.Position());
        return;
    }
    const int table = AcTableOf(scan);
    const auto component = static_cast<std::size_t>(ComponentOf(scan));
    const Band band = BandOf(scan);
    if (record != nullptr) {
        record->start.assign(units, 0);
        record->end.assign(units, 0);
        record->endsInZeros.assign(units, 0);
    }
    unsigned run = 0;
    for (std::size_t m = 0; m < units; ++m) {
        const std::size_t b = m * kComponents + component;
        std::uint64_t start = 0;
        const bool coded = CodeBand(sink, table, blocks[b], masks[b], band, run, &start);
        if (record != nullptr && coded) {
            record->start[m] = static_cast<std::uint32_t>(start);
            record->end[m] = static_cast<std::uint32_t>(sink.Position());
            record->endsInZeros[m] = (masks[b] >> band.last & 1) == 0 ? 1 : 0;
        }
    }
    FlushRun(sink, table, run);
    if (record != nullptr) {
        record->nextCoded.assign(units, -1);
        record->lastCoded.assign(units, -1);
        std::int32_t next = -1;
        for (std::size_t m = units; m-- > 0;) {
            if (record->end[m] > record->start[m]) next = static_cast<std::int32_t>(m);
            record->nextCoded[m] = next;
        }
        std::int32_t last = -1;
        for (std::size_t m = 0; m < units; ++m) {
            if (record->end[m] > record->start[m]) last = static_cast<std::int32_t>(m);
            record->lastCoded[m] = last;
        }
    }
}

// An optimal length-limited Huffman code for `counts` (the procedure of the
// JPEG standard's annex K.2, as libjpeg does it): its bits and values as a
// DHT segment lists them, and the code itself.
struct HuffmanTable {
    std::array<std::uint8_t, 16> lengths{};  // how many codes of 1–16 bits
    std::vector<std::uint8_t> values;
    SegmentedJpeg::Code code;
};

HuffmanTable MakeTable(const std::array<std::uint32_t, 256>& counts)
{
    std::array<long, 257> frequency{};
    for (std::size_t i = 0; i < 256; ++i) frequency[i] = counts[i];
    frequency[256] = 1;  // a symbol never sent, so that no code is all ones
    std::array<int, 257> size{};
    std::array<int, 257> others;
    others.fill(-1);
    for (;;) {
        int c1 = -1;
        long least = LONG_MAX;
        for (int i = 0; i <= 256; ++i) {
            if (frequency[static_cast<std::size_t>(i)] != 0 && frequency[static_cast<std::size_t>(i)] <= least) {
                least = frequency[static_cast<std::size_t>(i)];
                c1 = i;
            }
        }
        int c2 = -1;
        least = LONG_MAX;
        for (int i = 0; i <= 256; ++i) {
            if (frequency[static_cast<std::size_t>(i)] != 0 && frequency[static_cast<std::size_t>(i)] <= least && i != c1) {
                least = frequency[static_cast<std::size_t>(i)];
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
    // No code longer than 16 bits: a pair of the longest becomes one a bit shorter
    // and one beside a shorter code.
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
    --bits[static_cast<std::size_t>(longest)];  // the code of the symbol never sent

    HuffmanTable table;
    for (int length = 1; length <= 256; ++length) {
        for (int symbol = 0; symbol < 256; ++symbol) {
            if (size[static_cast<std::size_t>(symbol)] == length) table.values.push_back(static_cast<std::uint8_t>(symbol));
        }
    }
    // The canonical code (annex C): codes of each length count on from the last.
    std::uint32_t next = 0;
    std::size_t k = 0;
    for (int length = 1; length <= 16; ++length) {
        table.lengths[static_cast<std::size_t>(length - 1)] = static_cast<std::uint8_t>(bits[static_cast<std::size_t>(length)]);
        for (int n = 0; n < bits[static_cast<std::size_t>(length)]; ++n, ++k) {
            table.code.entry[table.values[k]] = next++ << 8 | static_cast<std::uint32_t>(length);
        }
        next <<= 1;
    }
    table.values.resize(k);
    return table;
}

void AppendMarker(ByteSet& out, std::uint8_t marker, std::size_t length)
{
    out.push_back(0xFF);
    out.push_back(marker);
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length & 0xFF));
}

void AppendTables(ByteSet& out, const std::vector<std::pair<int, const HuffmanTable*>>& tables)
{
    std::size_t length = 2;
    for (const auto& [id, table] : tables) length += 1 + 16 + table->values.size();
    AppendMarker(out, 0xC4, length);
    for (const auto& [id, table] : tables) {
        out.push_back(static_cast<std::uint8_t>(id));
        out.insert(out.end(), table->lengths.begin(), table->lengths.end());
        out.insert(out.end(), table->values.begin(), table->values.end());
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

// Appends entropy-coded bytes, each 0xFF followed by the zero that tells it from a marker.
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


// The file up to the first scan: start of image, JFIF, the quantisation
// tables, a progressive frame; and each scan's Huffman table and header.
void MakeHeaders(const std::vector<HuffmanTable>& tables, int width, int height, int quality, ByteSet& header,
                 std::vector<ByteSet>& scanHeaders)
{
    header = {0xFF, 0xD8};
    AppendMarker(header, 0xE0, 16);
    constexpr std::uint8_t kJfif[] = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};  // version 1.01, square pixels
    header.insert(header.end(), std::begin(kJfif), std::end(kJfif));
    AppendMarker(header, 0xDB, 2 + 2 * 65);
    const auto quantisation = JpegQuantisationTables(quality);
    for (std::uint8_t t = 0; t < 2; ++t) {
        header.push_back(t);
        for (const std::uint16_t q : quantisation[t]) header.push_back(static_cast<std::uint8_t>(q));
    }
    AppendMarker(header, 0xC2, 8 + 3 * kComponents);
    header.push_back(8);
    for (const int size : {height, width}) {
        header.push_back(static_cast<std::uint8_t>(size >> 8));
        header.push_back(static_cast<std::uint8_t>(size & 0xFF));
    }
    header.push_back(kComponents);
    for (std::uint8_t c = 0; c < kComponents; ++c) {
        header.push_back(static_cast<std::uint8_t>(c + 1));
        header.push_back(0x11);  // full resolution
        header.push_back(c == 0 ? 0 : 1);  // quantisation table
    }
    scanHeaders.clear();
    for (int scan = 0; scan < kScans; ++scan) {
        ByteSet head;
        if (scan == 0) {
            AppendTables(head, {{0x00, &tables[0]}, {0x01, &tables[1]}, {0x02, &tables[2]}});
            AppendMarker(head, 0xDA, 6 + 2 * kComponents);
            head.push_back(kComponents);
            for (std::uint8_t c = 0; c < kComponents; ++c) {
                head.push_back(static_cast<std::uint8_t>(c + 1));
                head.push_back(static_cast<std::uint8_t>(c << 4));  // DC table c
            }
            head.insert(head.end(), {0, 0, 0});  // coefficient 0 only, all its bits
        } else {
            AppendTables(head, {{0x10, &tables[static_cast<std::size_t>(AcTableOf(scan))]}});
            AppendMarker(head, 0xDA, 6 + 2);
            head.push_back(1);
            head.push_back(static_cast<std::uint8_t>(ComponentOf(scan) + 1));
            head.push_back(0x00);  // AC table 0
            head.push_back(static_cast<std::uint8_t>(BandOf(scan).first));
            head.push_back(static_cast<std::uint8_t>(BandOf(scan).last));
            head.push_back(0);
        }
        scanHeaders.push_back(std::move(head));
    }
}

// Gives a code to the symbols like those the samples had, which other pictures
// are likely to meet: in an AC table, every run of zeros that fits in the band
// with every size up to the largest met, and every shorter run of empty bands;
// in a DC table, every size up to one more than the largest met. Each costs a
// byte in the table; a picture that meets one without a code is coded alone.
void CountLikelySymbols(std::array<std::uint32_t, 256>& counts, int table)
{
    const auto ensure = [&counts](int symbol) {
        std::uint32_t& count = counts[static_cast<std::size_t>(symbol)];
        count = std::max<std::uint32_t>(count, 1);
    };
    if (table < kComponents) {
        int largest = 0;
        for (int size = 0; size <= 11; ++size) {
            if (counts[static_cast<std::size_t>(size)] != 0) largest = size;
        }
        for (int size = 0; size <= std::min(11, largest + 1); ++size) ensure(size);
        return;
    }
    const Band band = BandOf(table - kComponents + 1);
    int largest = 0;
    int longestRun = -1;
    for (int symbol = 0; symbol < 256; ++symbol) {
        if (counts[static_cast<std::size_t>(symbol)] == 0) continue;
        if ((symbol & 15) != 0) largest = std::max(largest, symbol & 15);
        if ((symbol & 15) == 0 && symbol != 0xF0) longestRun = std::max(longestRun, symbol >> 4);
    }
    const int width = band.last - band.first + 1;
    for (int zeros = 0; zeros < std::min(16, width); ++zeros) {
        for (int size = 1; size <= largest; ++size) ensure(zeros << 4 | size);
    }
    if (width > 16) ensure(0xF0);
    for (int run = 0; run <= longestRun; ++run) ensure(run << 4);
}

// Optimal tables for what `counter` counted.
std::vector<HuffmanTable> MakeTables(const SymbolCounter& counter)
{
    std::vector<HuffmanTable> tables;
    for (const auto& counts : counter.counts) tables.push_back(MakeTable(counts));
    return tables;
}

// A hash of an MCU's pixels (32 rows' bytes of 8 pixels each, `stride` apart).
std::uint64_t HashMcu(const std::uint8_t* pixels, std::size_t stride)
{
    std::array<std::uint64_t, 4> lanes = {0x9E3779B97F4A7C15u, 0xC2B2AE3D27D4EB4Fu, 0x165667B19E3779F9u, 0x27D4EB2F165667C5u};
    for (std::size_t y = 0; y < kBlock; ++y) {
        for (std::size_t lane = 0; lane < 4; ++lane) {
            std::uint64_t word;
            std::memcpy(&word, pixels + y * stride + lane * 8, sizeof word);
            lanes[lane] = std::rotl((lanes[lane] ^ word) * 0xFF51AFD7ED558CCDu, 29);
        }
    }
    return (lanes[0] ^ std::rotl(lanes[1], 17)) * 0xC4CEB9FE1A85EC53u ^ (lanes[2] + std::rotl(lanes[3], 41));
}

// The whole file from its headers and its scans' coded bytes. Given its exact
// size at once: the JPEG is kept as long as it is cached, and a spare capacity
// would go uncounted.
ByteSet Assemble(const ByteSet& header, const std::vector<ByteSet>& scanHeaders,
                 const std::array<std::vector<std::uint8_t>, kScans>& coded, const std::array<std::size_t, kScans>& codedSize)
{
    std::size_t size = header.size() + 2;
    for (std::size_t s = 0; s < kScans; ++s) size += scanHeaders[s].size() + codedSize[s] + CountFF(coded[s].data(), codedSize[s]);
    ByteSet jpeg;
    jpeg.reserve(size);
    jpeg.insert(jpeg.end(), header.begin(), header.end());
    for (std::size_t s = 0; s < kScans; ++s) {
        jpeg.insert(jpeg.end(), scanHeaders[s].begin(), scanHeaders[s].end());
        AppendStuffed(jpeg, coded[s].data(), codedSize[s]);
    }
    jpeg.push_back(0xFF);
    jpeg.push_back(0xD9);
    return jpeg;
}

// A picture coded whole with tables of its own.
ByteSet EncodeWithOwnTables(const std::vector<CoefficientBlock>& blocks, int mcus, int width, int height, int quality)
{
    const std::vector<std::uint64_t> masks = NonzeroMasks(blocks);
    SymbolCounter counter;
    for (int scan = 0; scan < kScans; ++scan) CodeScan(counter, scan, blocks, masks, mcus, nullptr);
    const std::vector<HuffmanTable> tables = MakeTables(counter);
    std::vector<SegmentedJpeg::Code> codes;
    for (const HuffmanTable& table : tables) codes.push_back(table.code);
    ByteSet header;
    std::vector<ByteSet> scanHeaders;
    MakeHeaders(tables, width, height, quality, header, scanHeaders);
    std::array<std::vector<std::uint8_t>, kScans> coded;
    std::array<std::size_t, kScans> codedSize{};
    for (int scan = 0; scan < kScans; ++scan) {
        BitWriter writer(coded[static_cast<std::size_t>(scan)], codes);
        CodeScan(writer, scan, blocks, masks, mcus, nullptr);
        codedSize[static_cast<std::size_t>(scan)] = writer.Finish();
    }
    return Assemble(header, scanHeaders, coded, codedSize);
}

}  // namespace

SegmentedJpeg::SegmentedJpeg(const QImage& image, int quality, const std::vector<QImage>& samples)
    : width_(image.width()), height_(image.height()), quality_(quality)
{
    if (width_ <= 0 || height_ <= 0 || width_ % kBlock != 0 || height_ % kBlock != 0) return;
    const auto quantise = [quality](const QImage& picture) {
        return QuantiseJpegBgrx(picture.constBits(), picture.width(), picture.height(),
                                static_cast<std::size_t>(picture.bytesPerLine()), quality);
    };
    std::vector<CoefficientBlock> coefficients = quantise(image);
    const int mcus = (width_ / kBlock) * (height_ / kBlock);
    if (coefficients.size() != static_cast<std::size_t>(mcus) * kComponents) return;

    // The tables: optimal for the backdrop and the samples, with room for every symbol.
    std::vector<std::uint64_t> masks = NonzeroMasks(coefficients);
    SymbolCounter counter;
    for (int scan = 0; scan < kScans; ++scan) CodeScan(counter, scan, coefficients, masks, mcus, nullptr);
    for (const QImage& sample : samples) {
        if (sample.size() != image.size()) continue;
        const std::vector<CoefficientBlock> blocks = quantise(sample);
        if (blocks.size() != coefficients.size()) continue;
        const std::vector<std::uint64_t> sampleMasks = NonzeroMasks(blocks);
        for (int scan = 0; scan < kScans; ++scan) CodeScan(counter, scan, blocks, sampleMasks, mcus, nullptr);
    }
    for (int t = 0; t < kTables; ++t) CountLikelySymbols(counter.counts[static_cast<std::size_t>(t)], t);
    const std::vector<HuffmanTable> tables = MakeTables(counter);
    for (const HuffmanTable& table : tables) codes_.push_back(table.code);

    // The backdrop's own coded scans.
    for (int scan = 0; scan < kScans; ++scan) {
        CodedScan coded;
        BitWriter writer(coded.bytes, codes_);
        CodeScan(writer, scan, coefficients, masks, mcus, &coded);
        coded.bytes.resize(writer.Finish() + 16);
        scans_.push_back(std::move(coded));
    }

    MakeHeaders(tables, width_, height_, quality, header_, scanHeaders_);
    mcus_ = mcus;
    coefficients_ = std::move(coefficients);
    backdrop_ = image;
}

ByteSet SegmentedJpeg::Encode(const QImage& image, const QRect& changed) const
{
    return Encode(image, std::vector<QRect>{changed});
}

ByteSet SegmentedJpeg::Encode(const QImage& image, const std::vector<QRect>& changed) const
{
    if (!Segmented() || image.width() != width_ || image.height() != height_) {
        return EncodeJpegBgrx(image.constBits(), image.width(), image.height(),
                              static_cast<std::size_t>(image.bytesPerLine()), quality_);
    }
    // The MCUs that the changed areas touch and whose pixels differ from the
    // backdrop's (much of a text's area lies between its strokes). As each of
    // an MCU's blocks depends on its own 8×8 pixels alone (4:4:4, no
    // smoothing), they are laid side by side in one strip, which libjpeg
    // quantises at once.
    const int mcusPerRow = width_ / kBlock;
    const auto units = static_cast<std::size_t>(mcus_);
    const auto stride = static_cast<std::size_t>(image.bytesPerLine());
    const auto backdropStride = static_cast<std::size_t>(backdrop_.bytesPerLine());
    constexpr std::size_t kMcuRowBytes = kBlock * 4;
    const auto pixelsOf = [mcusPerRow](const QImage& picture, std::size_t pictureStride, std::size_t m) {
        const std::size_t row = m / static_cast<std::size_t>(mcusPerRow);
        const std::size_t column = m % static_cast<std::size_t>(mcusPerRow);
        return picture.constBits() + row * kBlock * pictureStride + column * kMcuRowBytes;
    };
    std::vector<std::uint8_t> touched(units, 0);
    std::vector<std::uint32_t> differing;
    for (const QRect& rect : changed) {
        const QRect area = rect.intersected(QRect(0, 0, width_, height_));
        if (area.isEmpty()) continue;
        for (int row = area.top() / kBlock; row <= area.bottom() / kBlock; ++row) {
            for (int column = area.left() / kBlock; column <= area.right() / kBlock; ++column) {
                const auto m = static_cast<std::size_t>(row * mcusPerRow + column);
                if (touched[m] != 0) continue;
                touched[m] = 1;
                const std::uint8_t* pixels = pixelsOf(image, stride, m);
                const std::uint8_t* backdrop = pixelsOf(backdrop_, backdropStride, m);
                for (std::size_t y = 0; y < kBlock; ++y) {
                    if (std::memcmp(pixels + y * stride, backdrop + y * backdropStride, kMcuRowBytes) != 0) {
                        differing.push_back(static_cast<std::uint32_t>(m));
                        break;
                    }
                }
            }
        }
    }
    // Each differing MCU as known from earlier pictures; those not known yet
    // quantised (in one strip) and coded, and then known.
    constexpr std::size_t kMostKnown = 2048;
    std::vector<std::uint64_t> hashes(differing.size());
    for (std::size_t i = 0; i < differing.size(); ++i) hashes[i] = HashMcu(pixelsOf(image, stride, differing[i]), stride);
    std::vector<std::shared_ptr<const KnownMcu>> entries(differing.size());
    std::vector<std::size_t> unknown;
    {
        const std::lock_guard lock(known_->mutex);
        for (std::size_t i = 0; i < differing.size(); ++i) {
            if (const auto found = known_->byHash.find(hashes[i]); found != known_->byHash.end()) entries[i] = found->second;
        }
    }
    for (std::size_t i = 0; i < differing.size(); ++i) {
        bool same = entries[i] != nullptr;
        const std::uint8_t* pixels = pixelsOf(image, stride, differing[i]);
        for (std::size_t y = 0; same && y < kBlock; ++y) {
            same = std::memcmp(entries[i]->pixels.data() + y * kMcuRowBytes, pixels + y * stride, kMcuRowBytes) == 0;
        }
        if (!same) {
            entries[i] = nullptr;
            unknown.push_back(i);
        }
    }
    if (!unknown.empty()) {
        const std::size_t stripStride = unknown.size() * kMcuRowBytes;
        thread_local std::vector<std::uint8_t> strip;
        strip.resize(stripStride * kBlock);
        for (std::size_t u = 0; u < unknown.size(); ++u) {
            const std::uint8_t* pixels = pixelsOf(image, stride, differing[unknown[u]]);
            for (std::size_t y = 0; y < kBlock; ++y) {
                std::memcpy(strip.data() + y * stripStride + u * kMcuRowBytes, pixels + y * stride, kMcuRowBytes);
            }
        }
        const std::vector<CoefficientBlock> blocks =
            QuantiseJpegBgrx(strip.data(), static_cast<int>(unknown.size()) * kBlock, kBlock, stripStride, quality_);
        if (blocks.size() != unknown.size() * kComponents) {
            return EncodeJpegBgrx(image.constBits(), width_, height_, stride, quality_);
        }
        thread_local std::vector<std::uint8_t> scratch;
        for (std::size_t u = 0; u < unknown.size(); ++u) {
            auto known = std::make_shared<KnownMcu>();
            for (std::size_t y = 0; y < kBlock; ++y) {
                std::memcpy(known->pixels.data() + y * kMcuRowBytes, strip.data() + y * stripStride + u * kMcuRowBytes, kMcuRowBytes);
            }
            BitWriter writer(scratch, codes_);
            for (std::size_t c = 0; c < kComponents; ++c) {
                known->blocks[c] = blocks[u * kComponents + c];
                known->masks[c] = NonzeroMask(known->blocks[c]);
            }
            for (int scan = 1; scan < kScans; ++scan) {
                const auto c = static_cast<std::size_t>(ComponentOf(scan));
                known->bandStart[static_cast<std::size_t>(scan)] = static_cast<std::uint32_t>(writer.Position());
                const Band band = BandOf(scan);
                if (const std::uint64_t bits = known->masks[c] & BandBits(band); bits != 0) {
                    writer.Coefficients(AcTableOf(scan), known->blocks[c], bits, band.first - 1);
                }
            }
            known->bandStart[kScans] = static_cast<std::uint32_t>(writer.Position());
            known->uncoded = writer.MetUncodedSymbol();
            std::memcpy(known->bits.data(), scratch.data(), writer.Finish());
            entries[unknown[u]] = std::move(known);
        }
        const std::lock_guard lock(known_->mutex);
        if (known_->byHash.size() + unknown.size() > kMostKnown) {
            known_->byHash.clear();
            known_->byHash.reserve(kMostKnown);
        }
        for (const std::size_t i : unknown) known_->byHash.insert_or_assign(hashes[i], entries[i]);
    }
    std::vector<const KnownMcu*> fresh(units, nullptr);
    bool uncoded = false;
    for (std::size_t i = 0; i < differing.size(); ++i) {
        fresh[differing[i]] = entries[i].get();
        uncoded = uncoded || entries[i]->uncoded;
    }
    // The end of the run of MCUs from `m` on that are all fresh, or all the backdrop's.
    const auto runEnd = [&fresh, units](std::size_t m) {
        const bool isFresh = fresh[m] != nullptr;
        std::size_t end = m + 1;
        while (end < units && (fresh[end] != nullptr) == isFresh) ++end;
        return end;
    };

    thread_local std::array<std::vector<std::uint8_t>, kScans> coded;
    std::array<std::size_t, kScans> codedSize{};
    for (int scan = 0; scan < kScans; ++scan) {
        const CodedScan& backdrop = scans_[static_cast<std::size_t>(scan)];
        BitWriter writer(coded[static_cast<std::size_t>(scan)], codes_);
        if (scan == 0) {
            std::array<int, kComponents> predicted{};
            for (std::size_t m = 0; m < units;) {
                const std::size_t end = runEnd(m);
                if (fresh[m] != nullptr) {
                    for (; m < end; ++m) CodeDcOfMcu(writer, fresh[m]->blocks.data(), predicted);
                    continue;
                }
                // The first MCU's differences are to the fresh MCU before it.
                CodeDcOfMcu(writer, &coefficients_[m * kComponents], predicted);
                writer.Copy(backdrop.bytes.data(), backdrop.start[m + 1], backdrop.start[end]);
                for (int c = 0; c < kComponents; ++c) {
                    predicted[static_cast<std::size_t>(c)] = coefficients_[(end - 1) * kComponents + static_cast<std::size_t>(c)][0];
                }
                m = end;
            }
        } else {
            const int table = AcTableOf(scan);
            const auto component = static_cast<std::size_t>(ComponentOf(scan));
            const Band band = BandOf(scan);
            unsigned run = 0;
            for (std::size_t m = 0; m < units;) {
                const std::size_t end = runEnd(m);
                if (fresh[m] != nullptr) {
                    // Their bands' bits as known, between the runs of empty bands.
                    for (; m < end; ++m) {
                        const KnownMcu& known = *fresh[m];
                        const std::uint64_t bits = known.masks[component] & BandBits(band);
                        if (bits == 0) {
                            AddToRun(writer, table, run, 1);
                            continue;
                        }
                        writer.Reserve(16);
                        FlushRun(writer, table, run);
                        const auto s = static_cast<std::size_t>(scan);
                        writer.Copy(known.bits.data(), known.bandStart[s], known.bandStart[s + 1]);
                        if ((bits >> band.last & 1) == 0) AddToRun(writer, table, run, 1);
                    }
                    continue;
                }
                // The backdrop's bits from the first block with coefficients to
                // the end of the last; the runs of empty bands around them join
                // those of the fresh blocks.
                const std::int32_t first = backdrop.nextCoded[m];
                if (first < 0 || static_cast<std::size_t>(first) >= end) {
                    AddToRun(writer, table, run, static_cast<unsigned>(end - m));
                } else {
                    const auto last = static_cast<std::size_t>(backdrop.lastCoded[end - 1]);
                    AddToRun(writer, table, run, static_cast<unsigned>(static_cast<std::size_t>(first) - m));
                    FlushRun(writer, table, run);
                    writer.Copy(backdrop.bytes.data(), backdrop.start[static_cast<std::size_t>(first)], backdrop.end[last]);
                    AddToRun(writer, table, run, backdrop.endsInZeros[last] + static_cast<unsigned>(end - 1 - last));
                }
                m = end;
            }
            FlushRun(writer, table, run);
        }
        codedSize[static_cast<std::size_t>(scan)] = writer.Finish();
        uncoded = uncoded || writer.MetUncodedSymbol();
    }

    if (uncoded) {
        // A symbol that none of the samples had: the whole picture with tables of its own.
        std::vector<CoefficientBlock> picture = coefficients_;
        for (std::size_t m = 0; m < units; ++m) {
            if (fresh[m] != nullptr) {
                std::copy(fresh[m]->blocks.begin(), fresh[m]->blocks.end(), picture.begin() + static_cast<std::ptrdiff_t>(m * kComponents));
            }
        }
        return EncodeWithOwnTables(picture, mcus_, width_, height_, quality_);
    }
    return Assemble(header_, scanHeaders_, coded, codedSize);
}
