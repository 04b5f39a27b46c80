#include "service/picture/compositing.h"

#include <algorithm>
#include <array>

namespace {

// x·a/255 rounded, as Qt's own blending computes it.
inline std::uint32_t Multiply(std::uint32_t x, std::uint32_t a)
{
    const std::uint32_t t = x * a + 128;
    return (t + (t >> 8)) >> 8;
}

// A premultiplied source pixel (B, G, R, A in memory) over an opaque one.
inline void Over(std::uint8_t* target, std::uint32_t b, std::uint32_t g, std::uint32_t r, std::uint32_t a)
{
    const std::uint32_t keep = 255 - a;
    target[0] = static_cast<std::uint8_t>(b + Multiply(target[0], keep));
    target[1] = static_cast<std::uint8_t>(g + Multiply(target[1], keep));
    target[2] = static_cast<std::uint8_t>(r + Multiply(target[2], keep));
}

}  // namespace

CoverageMask::CoverageMask(const QRect& area)
    : area_(area), coverage_(static_cast<std::size_t>(std::max(0, area.width())) * std::max(0, area.height()), 0)
{
}

void CoverageMask::Add(const QImage& mask, QPoint at)
{
    const QRect placed = QRect(at, mask.size()).intersected(area_);
    for (int y = placed.top(); y <= placed.bottom(); ++y) {
        const std::uint8_t* source = mask.constScanLine(y - at.y()) + (placed.left() - at.x());
        std::uint8_t* target = coverage_.data() + static_cast<std::size_t>(y - area_.top()) * area_.width() +
                               (placed.left() - area_.left());
        for (int x = 0; x < placed.width(); ++x) {
            target[x] = static_cast<std::uint8_t>(std::min(255, target[x] + source[x]));
        }
    }
}

QRect FillCoverage(QImage& target, const CoverageMask& mask, QPoint shift, const QColor& colour)
{
    const QRect placed = mask.Area().translated(shift).intersected(target.rect());
    if (placed.isEmpty()) return {};
    // The colour at every coverage, premultiplied, and what is kept of the
    // pixel under it: worked out once here instead of at every pixel (the
    // inner loop is then three multiplications a pixel).
    struct Source {
        std::uint8_t b, g, r, keep;
    };
    std::array<Source, 256> sources{};
    const std::uint32_t alpha = static_cast<std::uint32_t>(colour.alpha());
    const std::uint32_t b = Multiply(static_cast<std::uint32_t>(colour.blue()), alpha);
    const std::uint32_t g = Multiply(static_cast<std::uint32_t>(colour.green()), alpha);
    const std::uint32_t r = Multiply(static_cast<std::uint32_t>(colour.red()), alpha);
    for (std::uint32_t c = 0; c < 256; ++c) {
        sources[c] = Source{static_cast<std::uint8_t>(Multiply(b, c)), static_cast<std::uint8_t>(Multiply(g, c)),
                            static_cast<std::uint8_t>(Multiply(r, c)), static_cast<std::uint8_t>(255 - Multiply(alpha, c))};
    }
    for (int y = placed.top(); y <= placed.bottom(); ++y) {
        const std::uint8_t* coverage = mask.Row(y - shift.y() - mask.Area().top()) +
                                       (placed.left() - shift.x() - mask.Area().left());
        std::uint8_t* pixel = target.scanLine(y) + static_cast<std::ptrdiff_t>(placed.left()) * 4;
        for (int x = 0; x < placed.width(); ++x, pixel += 4) {
            const std::uint8_t c = coverage[x];
            if (c == 0) continue;
            const Source& source = sources[c];
            pixel[0] = static_cast<std::uint8_t>(source.b + Multiply(pixel[0], source.keep));
            pixel[1] = static_cast<std::uint8_t>(source.g + Multiply(pixel[1], source.keep));
            pixel[2] = static_cast<std::uint8_t>(source.r + Multiply(pixel[2], source.keep));
        }
    }
    return placed;
}

QRect LayPremultiplied(QImage& target, const QImage& picture, QPoint at)
{
    const QRect placed = QRect(at, picture.size()).intersected(target.rect());
    if (placed.isEmpty()) return {};
    for (int y = placed.top(); y <= placed.bottom(); ++y) {
        const std::uint8_t* source = picture.constScanLine(y - at.y()) + static_cast<std::ptrdiff_t>(placed.left() - at.x()) * 4;
        std::uint8_t* pixel = target.scanLine(y) + static_cast<std::ptrdiff_t>(placed.left()) * 4;
        for (int x = 0; x < placed.width(); ++x, pixel += 4, source += 4) {
            if (source[3] == 0) continue;
            Over(pixel, source[0], source[1], source[2], source[3]);
        }
    }
    return placed;
}
