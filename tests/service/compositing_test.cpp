// Glyph coverage laid onto pictures: the fast fill must give, pixel for pixel,
// what the plain formula gives, for colours with and without alpha and every
// coverage, at any alignment and with the mask clipped by the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>

#include <QColor>
#include <QImage>

#include "service/picture/compositing.h"

namespace {

// x·a/255, rounded to nearest: what Qt's blending computes.
std::uint32_t Scaled(std::uint32_t x, std::uint32_t a)
{
    const std::uint32_t t = x * a + 128;
    return (t + (t >> 8)) >> 8;
}

QImage RandomPixels(int width, int height, unsigned seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width * 4; ++x) image.scanLine(y)[x] = static_cast<std::uint8_t>(random());
    }
    return image;
}

// Every coverage value in every row, at a different alignment in each, with
// runs of empty coverage in one row and of full coverage in the next.
QImage CoverageImage(int width, int height)
{
    QImage mask(width, height, QImage::Format_Alpha8);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t c = static_cast<std::uint8_t>((x + 53 * y) % 256);
            if (x % 16 < 9 && y == 3) c = 0;
            if (x % 16 < 9 && y == 4) c = 255;
            mask.scanLine(y)[x] = c;
        }
    }
    return mask;
}

TEST(FillCoverage, EqualsThePlainFormulaForEveryCoverageAndColour)
{
    const QColor colours[] = {QColor(255, 255, 255),      QColor(214, 51, 108),     QColor(110, 0, 40, 120),
                              QColor(255, 255, 255, 220), QColor(8, 4, 30, 170),    QColor(0, 0, 0, 0),
                              QColor(1, 2, 3, 1),         QColor(255, 0, 128, 254), QColor(0, 0, 0)};
    const QImage coverageImage = CoverageImage(261, 6);
    CoverageMask mask(QRect(3, -1, 261, 6));
    mask.Add(coverageImage, QPoint(3, -1));
    const QPoint shift(2, 1);
    for (const QColor& colour : colours) {
        SCOPED_TRACE(colour.name(QColor::HexArgb).toStdString());
        const QImage before = RandomPixels(263, 5, 7);
        QImage after = before;
        const QRect changed = FillCoverage(after, mask, shift, colour);
        EXPECT_EQ(changed, QRect(5, 0, 258, 5));

        const auto a = static_cast<std::uint32_t>(colour.alpha());
        const std::uint32_t premultiplied[3] = {Scaled(static_cast<std::uint32_t>(colour.blue()), a),
                                                Scaled(static_cast<std::uint32_t>(colour.green()), a),
                                                Scaled(static_cast<std::uint32_t>(colour.red()), a)};
        for (int y = 0; y < before.height(); ++y) {
            for (int x = 0; x < before.width(); ++x) {
                const std::uint8_t* was = before.constScanLine(y) + x * 4;
                const std::uint8_t* now = after.constScanLine(y) + x * 4;
                std::uint32_t c = 0;
                if (changed.contains(x, y)) c = coverageImage.constScanLine(y - shift.y() + 1)[x - shift.x() - 3];
                const std::uint32_t keep = 255 - Scaled(a, c);
                for (int channel = 0; channel < 3; ++channel) {
                    const std::uint32_t expected = Scaled(premultiplied[channel], c) + Scaled(was[channel], keep);
                    ASSERT_EQ(now[channel], expected) << x << "," << y << " channel " << channel << " coverage " << c;
                }
                ASSERT_EQ(now[3], was[3]) << x << "," << y;
            }
        }
    }
}

TEST(CoverageMask, AddsMasksSaturatingAndClipsThemToItsArea)
{
    const QImage first = CoverageImage(37, 6);
    QImage second = CoverageImage(41, 5);
    for (int y = 0; y < second.height(); ++y) std::reverse(second.scanLine(y), second.scanLine(y) + second.width());
    CoverageMask mask(QRect(0, 0, 40, 6));
    mask.Add(first, QPoint(0, 0));
    mask.Add(second, QPoint(-3, 2));  // sticks out on the left and at the bottom
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 40; ++x) {
            int expected = x < 37 ? first.constScanLine(y)[x] : 0;
            if (y >= 2 && x + 3 < 41) expected += second.constScanLine(y - 2)[x + 3];
            ASSERT_EQ(mask.Row(y)[x], std::min(255, expected)) << x << "," << y;
        }
    }
}

}  // namespace
