#include "service/picture/segmented_jpeg.h"

#include <algorithm>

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
    for (std::size_t i = begin; i + 1 < end; ++i) {
        if (data[i] == 0xFF && data[i + 1] >= 0xD0 && data[i + 1] <= 0xD7) {
            spans.push_back(Span{start, i});
            start = i + 2;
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
    const auto whole = [&] {
        return EncodeJpegBgrx(image.constBits(), image.width(), image.height(),
                              static_cast<std::size_t>(image.bytesPerLine()), quality_,
                              Segmented() ? kRestartInterval : 0);
    };
    if (!Segmented() || image.width() != width_ || image.height() != height_) return whole();

    // The changed area widened to whole intervals and block rows.
    const QRect area = changed.intersected(QRect(0, 0, width_, height_));
    const int intervalsPerRow = width_ / kIntervalWidth;
    int firstColumn = 0;
    int lastColumn = -1;  // nothing changed: every interval is the backdrop's
    int firstRow = 0;
    int lastRow = -1;
    if (!area.isEmpty()) {
        firstColumn = area.left() / kIntervalWidth;
        lastColumn = area.right() / kIntervalWidth;
        firstRow = area.top() / kBlock;
        lastRow = area.bottom() / kBlock;
    }
    const int columns = lastColumn - firstColumn + 1;

    ByteSet patch;
    std::vector<Span> patchIntervals;
    if (columns > 0) {
        const std::uint8_t* origin = image.constBits() + static_cast<std::size_t>(firstRow * kBlock) * image.bytesPerLine() +
                                     static_cast<std::size_t>(firstColumn * kIntervalWidth) * 4;
        patch = EncodeJpegBgrx(origin, columns * kIntervalWidth, (lastRow - firstRow + 1) * kBlock,
                               static_cast<std::size_t>(image.bytesPerLine()), quality_, kRestartInterval);
        const Parsed scan = FindScan(patch);
        if (scan.scanStart == 0) return whole();
        patchIntervals = SplitAtRestarts<Span>(patch.data(), scan.scanStart, scan.scanEnd);
        if (patchIntervals.size() != static_cast<std::size_t>(columns) * (lastRow - firstRow + 1)) return whole();
    }

    ByteSet jpeg;
    jpeg.reserve(header_.size() + entropy_.size() + patch.size());
    jpeg.insert(jpeg.end(), header_.begin(), header_.end());
    for (std::size_t i = 0; i < intervals_.size(); ++i) {
        const int row = static_cast<int>(i) / intervalsPerRow;
        const int column = static_cast<int>(i) % intervalsPerRow;
        if (row >= firstRow && row <= lastRow && column >= firstColumn && column <= lastColumn) {
            const Span& span = patchIntervals[static_cast<std::size_t>((row - firstRow) * columns + column - firstColumn)];
            jpeg.insert(jpeg.end(), patch.begin() + static_cast<std::ptrdiff_t>(span.begin),
                        patch.begin() + static_cast<std::ptrdiff_t>(span.end));
        } else {
            const Span& span = intervals_[i];
            jpeg.insert(jpeg.end(), entropy_.begin() + static_cast<std::ptrdiff_t>(span.begin),
                        entropy_.begin() + static_cast<std::ptrdiff_t>(span.end));
        }
        if (i + 1 < intervals_.size()) {
            jpeg.push_back(0xFF);
            jpeg.push_back(static_cast<std::uint8_t>(0xD0 + i % 8));
        }
    }
    jpeg.push_back(0xFF);
    jpeg.push_back(0xD9);
    return jpeg;
}
