// Coding only what changed: the progressive JPEG put together from the
// backdrop's coded bits and the coefficients of the changed blocks must decode
// to the very pixels of a whole baseline encoding by libjpeg, and every decoder
// must read it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <QImage>

#include "imaging/jpeg_decoder.h"
#include "jpeg_decode.h"
#include "service/picture/greeting_painter.h"
#include "service/picture/jpeg_encoder.h"
#include "service/picture/segmented_jpeg.h"

namespace {

ByteSet WholeEncoding(const QImage& image)
{
    return EncodeJpegBgrx(image.constBits(), image.width(), image.height(),
                          static_cast<std::size_t>(image.bytesPerLine()), 90);
}

// The JPEG reads, progressive, as the pixels that libjpeg's whole encoding of `image` reads as.
void ExpectPixelsOfWholeEncoding(const ByteSet& jpeg, const QImage& image)
{
    const DecodedJpeg decoded = DecodeJpeg(jpeg);
    const DecodedJpeg whole = DecodeJpeg(WholeEncoding(image));
    ASSERT_TRUE(decoded.ok);
    ASSERT_TRUE(whole.ok);
    EXPECT_TRUE(decoded.progressive);
    EXPECT_EQ(decoded.width, image.width());
    EXPECT_EQ(decoded.height, image.height());
    EXPECT_TRUE(decoded.pixels == whole.pixels);
}

QImage Noise(int width, int height, unsigned seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) row[x] = 0xFF000000u | (random() & 0xFFFFFFu);
    }
    return image;
}

QImage Gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) row[x] = qRgb(x * 255 / width, y * 255 / height, 128);
    }
    return image;
}

void Paint(QImage& image, const QRect& area, const QImage& paint)
{
    for (int y = 0; y < area.height(); ++y) {
        std::memcpy(image.scanLine(area.y() + y) + area.x() * 4, paint.constScanLine(y),
                    static_cast<std::size_t>(area.width()) * 4);
    }
}

// Areas inside one block, across block borders, at every edge, the whole
// picture, and none; on a noisy backdrop, whose tables code the noise painted
// over it, and on a smooth one, whose tables have no codes for it (the picture
// is then coded with tables of its own).
TEST(SegmentedJpeg, GivesThePixelsOfAWholeEncodingForAnyChangedArea)
{
    const std::vector<QRect> areas = {QRect(20, 10, 3, 2),  QRect(15, 7, 2, 2),   QRect(0, 0, 1, 1),
                                      QRect(751, 287, 1, 1), QRect(700, 0, 52, 288), QRect(0, 280, 752, 8),
                                      QRect(0, 0, 752, 288), QRect(100, 50, 400, 150), QRect()};
    for (const QImage& backdrop : {Noise(752, 288, 1), Gradient(752, 288)}) {
        const SegmentedJpeg segmented(backdrop, 90);
        ASSERT_TRUE(segmented.Segmented());
        for (const QRect& area : areas) {
            SCOPED_TRACE(testing::Message() << area.x() << "," << area.y() << " " << area.width() << "x" << area.height());
            QImage changed = backdrop.copy();
            Paint(changed, area, Noise(std::max(1, area.width()), std::max(1, area.height()), 2));
            const ByteSet jpeg = segmented.Encode(changed, area);
            ExpectPixelsOfWholeEncoding(jpeg, changed);
            // The picture cache counts a JPEG's size: no spare capacity may hide behind it.
            EXPECT_EQ(jpeg.capacity(), jpeg.size());
        }
    }
}

// Changes that the tables code: strokes of a few colours on a smooth backdrop,
// whose tables were made for pictures like it. The backdrop's bits are copied
// between the changed blocks, its runs of empty bands and DC differences
// joined to theirs.
TEST(SegmentedJpeg, TakesSeveralAreasThatMayShareBlocks)
{
    const QImage backdrop = Gradient(752, 288);
    const auto stroke = [](QImage& image, const QRect& area) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = area.left(); x <= area.right(); ++x) {
                if ((x / 5 + y / 7) % 3 == 0) row[x] = qRgb(200, 30, 40);
            }
        }
    };
    // Two lines of text, the second narrower, sharing a block row; one area
    // inside another; blocks one apart on a row.
    const std::vector<std::vector<QRect>> cases = {{QRect(100, 40, 500, 110), QRect(250, 148, 200, 70)},
                                                   {QRect(10, 10, 300, 200), QRect(50, 50, 20, 20)},
                                                   {QRect(8, 8, 8, 8), QRect(24, 8, 8, 8), QRect(744, 280, 8, 8)}};
    std::vector<QImage> samples;
    for (const std::vector<QRect>& areas : cases) {
        QImage sample = backdrop.copy();
        for (const QRect& area : areas) stroke(sample, area.translated(3, 0));
        samples.push_back(sample);
    }
    const SegmentedJpeg segmented(backdrop, 90, samples);
    for (const std::vector<QRect>& areas : cases) {
        QImage changed = backdrop.copy();
        for (const QRect& area : areas) stroke(changed, area);
        const ByteSet jpeg = segmented.Encode(changed, areas);
        ExpectPixelsOfWholeEncoding(jpeg, changed);
    }
}

// MCUs met before are taken as known, whatever picture and place they were met
// in: the same tiles at other places, beside tiles not met yet, and a picture
// encoded again give the pixels of a whole encoding, and the same bytes again.
TEST(SegmentedJpeg, TakesMcusMetBeforeAtAnyPlace)
{
    const QImage backdrop = Noise(752, 288, 1);
    const QImage tile = Noise(8, 8, 7);
    const QImage other = Noise(16, 8, 8);
    const auto picture = [&](const std::vector<QPoint>& tiles, const std::vector<QPoint>& others) {
        QImage image = backdrop.copy();
        for (const QPoint& at : tiles) Paint(image, QRect(at, QSize(8, 8)), tile);
        for (const QPoint& at : others) Paint(image, QRect(at, QSize(16, 8)), other);
        return image;
    };
    const SegmentedJpeg segmented(backdrop, 90);
    const QImage first = picture({{8, 8}, {400, 200}}, {});
    const QImage second = picture({{16, 16}, {24, 16}, {744, 280}}, {{32, 16}});
    const QRect all(0, 0, 752, 288);
    const ByteSet firstJpeg = segmented.Encode(first, all);
    ExpectPixelsOfWholeEncoding(firstJpeg, first);
    ExpectPixelsOfWholeEncoding(segmented.Encode(second, all), second);
    EXPECT_EQ(segmented.Encode(first, all), firstJpeg);
}

TEST(SegmentedJpeg, KeepsPicturesThatDoNotSplitIntoBlocksWhole)
{
    const QImage odd = Noise(750, 287, 3);
    const SegmentedJpeg segmented(odd, 90);
    EXPECT_FALSE(segmented.Segmented());
    EXPECT_EQ(segmented.Encode(odd, QRect(1, 1, 5, 5)), WholeEncoding(odd));
}

// Pictures drawn one after another on one thread share a canvas per design:
// each must come out as though drawn on the bare backdrop, whatever was drawn
// before it. Plain, rare and emoji names, names of two lines, and none.
TEST(SegmentedJpeg, GreetingPicturesHaveThePixelsOfAWholeEncoding)
{
    const std::vector<std::string> names = {"诸葛亮司马懿曹操刘备孙权诸葛亮司马懿", "张三", "王䶮", "😀🌹", "王😀❤️", "",
                                            "Zoë", "阿什拉夫·伊尔凡克特利克", "A"};
    for (int id = 1; id <= 4; ++id) {
        for (const std::string& name : names) {
            SCOPED_TRACE(testing::Message() << id << " " << name);
            const PictureRequest request{id, name};
            ExpectPixelsOfWholeEncoding(DrawGreeting(request), PaintGreeting(request));
        }
    }
}

// The greeting pictures, read by libjpeg as the tests read pictures and by the
// window's own decoder, equal the picture as drawn to within JPEG's loss, and the
// two decoders agree exactly.
TEST(SegmentedJpeg, GreetingPicturesDecodeInLibjpegAndTheWindowsDecoder)
{
    for (int id = 1; id <= 4; ++id) {
        SCOPED_TRACE(id);
        const PictureRequest request{id, "李雷 & 韩梅梅😀"};
        const ByteSet jpeg = DrawGreeting(request);
        const QImage drawn = PaintGreeting(request);

        const DecodedJpeg byLibjpeg = DecodeJpeg(jpeg);
        ASSERT_TRUE(byLibjpeg.ok);
        const std::optional<imaging::Picture> byWindow = imaging::DecodeJpeg(jpeg);
        ASSERT_TRUE(byWindow);
        ASSERT_EQ(byWindow->width, 752);
        ASSERT_EQ(byWindow->pixels.size(), std::size_t{752} * 288);
        double squares = 0;
        for (std::size_t i = 0; i < byWindow->pixels.size(); ++i) {
            const std::uint32_t pixel = byWindow->pixels[i];
            const std::uint8_t* rgb = byLibjpeg.pixels.data() + i * 3;
            ASSERT_EQ(qRed(pixel), rgb[0]) << i;
            ASSERT_EQ(qGreen(pixel), rgb[1]) << i;
            ASSERT_EQ(qBlue(pixel), rgb[2]) << i;
            const QRgb original = drawn.pixel(static_cast<int>(i % 752), static_cast<int>(i / 752));
            for (const int d : {qRed(original) - rgb[0], qGreen(original) - rgb[1], qBlue(original) - rgb[2]}) {
                squares += d * d;
            }
        }
        EXPECT_GT(10 * std::log10(255.0 * 255.0 * 3 * 752 * 288 / std::max(1.0, squares)), 36.0);
    }
}

}  // namespace
