#include "service/picture/compositing.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// Multiply on eight 16-bit lanes at once. t = x·a + 128 is at most 65153, so
// 16 bits hold it, and (t + (t >> 8)) >> 8 equals t·257 >> 16 for every 16-bit
// t: one high multiplication in place of two shifts and an addition.
inline __m128i Multiply16(__m128i x, __m128i a)
{
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, a), _mm_set1_epi16(128));
    return _mm_mulhi_epu16(t, _mm_set1_epi16(257));
}

// Four filled pixels, as two halves of 16-bit channels, stored over `before`
// at `pixel`: the fourth byte of each pixel is kept.
inline void StoreFour(std::uint8_t* pixel, __m128i before, __m128i low, __m128i high)
{
    const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i after = _mm_or_si128(_mm_andnot_si128(fourth, _mm_packus_epi16(low, high)), _mm_and_si128(fourth, before));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel), after);
}

// Four pixels (16 bytes at `pixel`) under four coverage values, with the same
// arithmetic as the scalar loop: the colour premultiplied by the coverage over
// what is kept of the pixel. Coverage 0 leaves a pixel as it was, and the sum
// never passes 255, so no pixel needs a case of its own. The fourth byte of
// each pixel is kept.
inline void FillFour(std::uint8_t* pixel, std::uint32_t coverage, __m128i colour, __m128i alpha)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i spread = _mm_cvtsi32_si128(static_cast<int>(coverage));
    spread = _mm_unpacklo_epi8(spread, spread);
    spread = _mm_unpacklo_epi16(spread, spread);  // each coverage byte four times
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel));
    const auto half = [&](__m128i pixels, __m128i c) {
        const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(255), Multiply16(alpha, c));
        return _mm_add_epi16(Multiply16(colour, c), Multiply16(pixels, keep));
    };
    StoreFour(pixel, before, half(_mm_unpacklo_epi8(before, zero), _mm_unpacklo_epi8(spread, zero)),
              half(_mm_unpackhi_epi8(before, zero), _mm_unpackhi_epi8(spread, zero)));
}

// Four fully covered pixels: the colour over what its alpha keeps of each.
inline void FillFourCovered(std::uint8_t* pixel, __m128i colour, __m128i keep)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel));
    StoreFour(pixel, before, _mm_add_epi16(colour, Multiply16(_mm_unpacklo_epi8(before, zero), keep)),
              _mm_add_epi16(colour, Multiply16(_mm_unpackhi_epi8(before, zero), keep)));
}
#endif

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
        int x = 0;
#if defined(__SSE2__)
        for (; x + 16 <= placed.width(); x += 16) {
            const __m128i sum = _mm_adds_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(target + x)),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(target + x), sum);
        }
#endif
        for (; x < placed.width(); ++x) {
            target[x] = static_cast<std::uint8_t>(std::min(255, target[x] + source[x]));
        }
    }
}

QRect FillCoverage(QImage& target, const CoverageMask& mask, QPoint shift, const QColor& colour)
{
    const QRect placed = mask.Area().translated(shift).intersected(target.rect());
    if (placed.isEmpty()) return {};
    const std::uint32_t alpha = static_cast<std::uint32_t>(colour.alpha());
    const std::uint32_t b = Multiply(static_cast<std::uint32_t>(colour.blue()), alpha);
    const std::uint32_t g = Multiply(static_cast<std::uint32_t>(colour.green()), alpha);
    const std::uint32_t r = Multiply(static_cast<std::uint32_t>(colour.red()), alpha);
#if defined(__SSE2__)
    const __m128i colour16 = _mm_setr_epi16(static_cast<short>(b), static_cast<short>(g), static_cast<short>(r), 0,
                                            static_cast<short>(b), static_cast<short>(g), static_cast<short>(r), 0);
    const __m128i alpha16 = _mm_set1_epi16(static_cast<short>(alpha));
    const __m128i keep16 = _mm_set1_epi16(static_cast<short>(255 - alpha));
#else
    // The colour at every coverage, premultiplied, and what is kept of the
    // pixel under it: worked out once here instead of at every pixel (the
    // inner loop is then three multiplications a pixel).
    struct Source {
        std::uint8_t b, g, r, keep;
    };
    std::array<Source, 256> sources{};
    for (std::uint32_t c = 0; c < 256; ++c) {
        sources[c] = Source{static_cast<std::uint8_t>(Multiply(b, c)), static_cast<std::uint8_t>(Multiply(g, c)),
                            static_cast<std::uint8_t>(Multiply(r, c)), static_cast<std::uint8_t>(255 - Multiply(alpha, c))};
    }
#endif
    const int width = placed.width();
    for (int y = placed.top(); y <= placed.bottom(); ++y) {
        const std::uint8_t* coverage = mask.Row(y - shift.y() - mask.Area().top()) +
                                       (placed.left() - shift.x() - mask.Area().left());
        std::uint8_t* pixel = target.scanLine(y) + static_cast<std::ptrdiff_t>(placed.left()) * 4;
#if defined(__SSE2__)
        // Four pixels a step instead of one; most of a line's mask is empty,
        // and four empty pixels are passed over at once.
        int x = 0;
        for (; x + 4 <= width; x += 4, pixel += 16) {
            std::uint32_t four;
            std::memcpy(&four, coverage + x, sizeof four);
            if (four == 0) continue;
            if (four == 0xFFFFFFFFu) {
                FillFourCovered(pixel, colour16, keep16);  // inside the glyphs: a third of the work
            } else {
                FillFour(pixel, four, colour16, alpha16);
            }
        }
        if (x < width) {
            // The last one to three pixels, through a copy padded with empty coverage.
            const auto left = static_cast<std::size_t>(width - x);
            std::uint32_t four = 0;
            std::memcpy(&four, coverage + x, left);
            if (four != 0) {
                std::uint8_t pixels[16] = {};
                std::memcpy(pixels, pixel, left * 4);
                FillFour(pixels, four, colour16, alpha16);
                std::memcpy(pixel, pixels, left * 4);
            }
        }
#else
        for (int x = 0; x < width; ++x, pixel += 4) {
            const std::uint8_t c = coverage[x];
            if (c == 0) continue;
            const Source& source = sources[c];
            pixel[0] = static_cast<std::uint8_t>(source.b + Multiply(pixel[0], source.keep));
            pixel[1] = static_cast<std::uint8_t>(source.g + Multiply(pixel[1], source.keep));
            pixel[2] = static_cast<std::uint8_t>(source.r + Multiply(pixel[2], source.keep));
        }
#endif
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
