#include "service/picture/progressive_jpeg_headers.h"

#include <algorithm>
#include <cstring>

namespace progressive_jpeg {

namespace {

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

}  // namespace

std::optional<ByteSet> ProgressiveFrameHeaders(ByteSet baseline, int width, int height)
{
    const std::vector<Segment> segments = SegmentsUpToScan(baseline);
    if (segments.empty()) return std::nullopt;
    const auto frame = std::find_if(segments.begin(), segments.end(), [](const Segment& segment) {
        return segment.marker == 0xC0 && segment.end - segment.begin >= 9;
    });
    if (frame == segments.end()) return std::nullopt;
    baseline[frame->begin + 5] = static_cast<std::uint8_t>(height >> 8);
    baseline[frame->begin + 6] = static_cast<std::uint8_t>(height & 0xFF);
    baseline[frame->begin + 7] = static_cast<std::uint8_t>(width >> 8);
    baseline[frame->begin + 8] = static_cast<std::uint8_t>(width & 0xFF);
    ByteSet header(baseline.begin(), baseline.begin() + 2);
    for (const Segment& segment : segments) {
        if (segment.marker == 0xC4 || segment.marker == 0xDA) continue;
        const std::size_t at = header.size();
        header.insert(header.end(), baseline.begin() + static_cast<std::ptrdiff_t>(segment.begin),
                      baseline.begin() + static_cast<std::ptrdiff_t>(segment.end));
        if (segment.marker == 0xC0) header[at + 1] = 0xC2;
    }
    return header;
}

void AppendDcScanHeader(ByteSet& out, const HuffmanCode& luminance, const HuffmanCode& chrominance)
{
    AppendHuffmanTables(out, {{0x00, &luminance}, {0x01, &chrominance}});
    AppendScanHeader(out, {{1, 0x00}, {2, 0x10}, {3, 0x10}}, 0, 0);
}

void AppendAcScanHeader(ByteSet& out, const AcScan& scan, const HuffmanCode& ac)
{
    AppendHuffmanTables(out, {{0x10, &ac}});
    AppendScanHeader(out, {{static_cast<std::uint8_t>(scan.component + 1), 0x00}}, scan.first, scan.last);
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

}  // namespace progressive_jpeg
