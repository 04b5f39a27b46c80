#include "service/picture/segmented_jpeg.h"

#include <algorithm>
#include <cstring>

#include "service/picture/jpeg_encoder.h"

namespace {

constexpr int kBlock = 8;
constexpr int kIntervalWidth = kBlock * static_cast<int>(SegmentedJpeg::kRestartInterval);

struct Parsed {
    std::size_t scanStart = 0;  // first byte of entropy-coded data
    std::size_t scanEnd = 0;    // the end-of-image marker
};

// Where the one scan of a baseline JPEG starts and ends; zero sizes when the
// bytes are not laid out as expected.
Parsed FindScan(const ByteSet& jpeg)
{
    Parsed parsed;
    std::size_t at = 2;  // after the start-of-image marker
    while (at + 4 <= jpeg.size()) {
        if (jpeg[at] != 0xFF) return {};
        const std::uint8_t marker = jpeg[at + 1];
        const std::size_t length = static_cast<std::size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
        at += 2 + length;
        if (marker == 0xDA) {
            parsed.scanStart = at;
            break;
        }
    }
    if (parsed.scanStart == 0 || jpeg.size() < parsed.scanStart + 2) return {};
    if (jpeg[jpeg.size() - 2] != 0xFF || jpeg[jpeg.size() - 1] != 0xD9) return {};
    parsed.scanEnd = jpeg.size() - 2;
    return parsed;
}

// Splits entropy-coded data at its restart markers. Inside the data a 0xFF byte
// is always followed by a stuffed zero, so 0xFF 0xD0..0xD7 can only be a marker.
template <typename Span>
std::vector<Span> SplitAtRestarts(const std::uint8_t* data, std::size_t begin, std::size_t end)
{
    std::vector<Span> spans;
    std::size_t start = begin;
    std::size_t i = begin;
    // memchr finds the next 0xFF many bytes at a time; they are rare in the data.
    while (i + 1 < end) {
        const void* found = std::memchr(data + i, 0xFF, end - 1 - i);
        if (found == nullptr) break;
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data);
        if (data[i + 1] >= 0xD0 && data[i + 1] <= 0xD7) {
            spans.push_back(Span{start, i});
            start = i + 2;
            i += 2;
        } else {
            ++i;
        }
    }
    spans.push_back(Span{start, end});
    return spans;
}

}  // namespace

SegmentedJpeg::SegmentedJpeg(const QImage& image, int quality)
    : width_(image.width()), height_(image.height()), quality_(quality)
{
    if (width_ <= 0 || width_ % kIntervalWidth != 0 || height_ % kBlock != 0) return;
    const ByteSet jpeg = EncodeJpegBgrx(image.constBits(), width_, height_,
                                        static_cast<std::size_t>(image.bytesPerLine()), quality, kRestartInterval);
    const Parsed scan = FindScan(jpeg);
    if (scan.scanStart == 0) return;
    header_.assign(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(scan.scanStart));
    entropy_.assign(jpeg.begin() + static_cast<std::ptrdiff_t>(scan.scanStart),
                    jpeg.begin() + static_cast<std::ptrdiff_t>(scan.scanEnd));
    intervals_ = SplitAtRestarts<Span>(entropy_.data(), 0, entropy_.size());
    const std::size_t expected = static_cast<std::size_t>(width_ / kIntervalWidth) * (height_ / kBlock);
    if (intervals_.size() != expected) intervals_.clear();
}

ByteSet SegmentedJpeg::Encode(const QImage& image, const QRect& changed) const
{
    return Encode(image, std::vector<QRect>{changed});
}

std::optional<SegmentedJpeg::EncodedArea> SegmentedJpeg::EncodeArea(const QImage& image, const QRect& rect) const
{
    if (!Segmented() || image.width() != width_ || image.height() != height_) return std::nullopt;
    const QRect area = rect.intersected(QRect(0, 0, width_, height_));
    if (area.isEmpty()) return std::nullopt;
    EncodedArea encoded;
    encoded.firstColumn = area.left() / kIntervalWidth;
    encoded.columns = area.right() / kIntervalWidth - encoded.firstColumn + 1;
    encoded.firstRow = area.top() / kBlock;
    encoded.rows = area.bottom() / kBlock - encoded.firstRow + 1;
    const std::uint8_t* origin = image.constBits() +
                                 static_cast<std::size_t>(encoded.firstRow * kBlock) * image.bytesPerLine() +
                                 static_cast<std::size_t>(encoded.firstColumn * kIntervalWidth) * 4;
    encoded.jpeg = EncodeJpegBgrx(origin, encoded.columns * kIntervalWidth, encoded.rows * kBlock,
                                  static_cast<std::size_t>(image.bytesPerLine()), quality_, kRestartInterval);
    const Parsed scan = FindScan(encoded.jpeg);
    if (scan.scanStart == 0) return std::nullopt;
    encoded.intervals = SplitAtRestarts<Span>(encoded.jpeg.data(), scan.scanStart, scan.scanEnd);
    if (encoded.intervals.size() != static_cast<std::size_t>(encoded.columns) * encoded.rows) return std::nullopt;
    return encoded;
}

ByteSet SegmentedJpeg::Encode(const QImage& image, const std::vector<QRect>& changed,
                              const std::vector<const EncodedArea*>& known) const
{
    const auto whole = [&] {
        return EncodeJpegBgrx(image.constBits(), image.width(), image.height(),
                              static_cast<std::size_t>(image.bytesPerLine()), quality_,
                              Segmented() ? kRestartInterval : 0);
    };
    if (!Segmented() || image.width() != width_ || image.height() != height_) return whole();

    // Each interval comes from the backdrop, a known area or an encoding of a
    // changed area, the changed areas last so that theirs win; an interval that
    // two changed areas share may come from either, as both encode the same pixels.
    struct Source {
        const EncodedArea* area = nullptr;  // nothing: the backdrop's own interval
        std::size_t interval = 0;
    };
    const int intervalsPerRow = width_ / kIntervalWidth;
    std::vector<Source> sources(intervals_.size());
    const auto take = [&](const EncodedArea& area) {
        for (int row = 0; row < area.rows; ++row) {
            for (int column = 0; column < area.columns; ++column) {
                const auto index = static_cast<std::size_t>((area.firstRow + row) * intervalsPerRow + area.firstColumn + column);
                sources[index] = Source{&area, static_cast<std::size_t>(row * area.columns + column)};
            }
        }
    };
    for (const EncodedArea* area : known) take(*area);
    std::vector<EncodedArea> fresh;
    fresh.reserve(changed.size());
    for (const QRect& rect : changed) {
        if (rect.intersected(QRect(0, 0, width_, height_)).isEmpty()) continue;
        std::optional<EncodedArea> area = EncodeArea(image, rect);
        if (!area) return whole();
        fresh.push_back(std::move(*area));
        take(fresh.back());
    }

    // Runs of intervals that lie one after another in the same encoding are
    // copied at once, markers between them included; an area's markers count
    // from its own first interval, so theirs are numbered anew. The runs are
    // found first, so that the JPEG is given its exact size at once: it is
    // kept as long as it is cached, and a spare capacity would go uncounted.
    struct Run {
        const ByteSet* bytes;
        const std::vector<Span>* spans;
        std::size_t first;  // the run's first interval in `spans`
        std::size_t count;
    };
    std::vector<Run> runs;
    std::size_t size = header_.size() + 2 * intervals_.size();  // each marker, and the end-of-image one
    for (std::size_t i = 0; i < intervals_.size();) {
        const Source& source = sources[i];
        const EncodedArea* area = source.area;
        Run run{area == nullptr ? &entropy_ : &area->jpeg, area == nullptr ? &intervals_ : &area->intervals,
                area == nullptr ? i : source.interval, 1};
        while (i + run.count < intervals_.size() && sources[i + run.count].area == area &&
               (area == nullptr || sources[i + run.count].interval == run.first + run.count)) {
            ++run.count;
        }
        size += (*run.spans)[run.first + run.count - 1].end - (*run.spans)[run.first].begin - 2 * (run.count - 1);
        runs.push_back(run);
        i += run.count;
    }

    ByteSet jpeg;
    jpeg.reserve(size);
    jpeg.insert(jpeg.end(), header_.begin(), header_.end());
    std::size_t interval = 0;  // the first interval of the run, in the whole picture
    for (const Run& run : runs) {
        const std::vector<Span>& spans = *run.spans;
        const std::size_t at = jpeg.size();
        const std::size_t from = spans[run.first].begin;
        jpeg.insert(jpeg.end(), run.bytes->begin() + static_cast<std::ptrdiff_t>(from),
                    run.bytes->begin() + static_cast<std::ptrdiff_t>(spans[run.first + run.count - 1].end));
        if (run.bytes != &entropy_) {  // an area's markers count from its own first interval
            for (std::size_t k = 0; k + 1 < run.count; ++k) {
                jpeg[at + spans[run.first + k].end - from + 1] = static_cast<std::uint8_t>(0xD0 + (interval + k) % 8);
            }
        }
        interval += run.count;
        if (interval < intervals_.size()) {
            jpeg.push_back(0xFF);
            jpeg.push_back(static_cast<std::uint8_t>(0xD0 + (interval - 1) % 8));
        }
    }
    jpeg.push_back(0xFF);
    jpeg.push_back(0xD9);
    return jpeg;
}
