// Encoding only what changed: the JPEG put together from the backdrop's
// intervals and a new encoding of the changed area must be the very bytes of a
// whole encoding, and every decoder must read it as that.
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

ByteSet WholeEncoding(const QImage& image, unsigned restartInterval)
{
    return EncodeJpegBgrx(image.constBits(), image.width(), image.height(),
                          static_cast<std::size_t>(image.bytesPerLine()), 90, restartInterval);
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

TEST(SegmentedJpeg, GivesTheBytesOfAWholeEncodingForAnyChangedArea)
{
    const QImage backdrop = Noise(752, 288, 1);
    const SegmentedJpeg segmented(backdrop, 90);
    ASSERT_TRUE(segmented.Segmented());
    // Areas inside one interval, across interval and row borders, at every edge,
    // the whole picture, and none.
    const std::vector<QRect> areas = {QRect(20, 10, 3, 2),  QRect(15, 7, 2, 2),   QRect(0, 0, 1, 1),
                                      QRect(751, 287, 1, 1), QRect(700, 0, 52, 288), QRect(0, 280, 752, 8),
                                      QRect(0, 0, 752, 288), QRect(100, 50, 400, 150), QRect()};
    for (const QRect& area : areas) {
        SCOPED_TRACE(testing::Message() << area.x() << "," << area.y() << " " << area.width() << "x" << area.height());
        QImage changed = backdrop.copy();
        const QImage paint = Noise(std::max(1, area.width()), std::max(1, area.height()), 2);
        for (int y = 0; y < area.height(); ++y) {
            std::memcpy(changed.scanLine(area.y() + y) + area.x() * 4, paint.constScanLine(y),
                        static_cast<std::size_t>(area.width()) * 4);
        }
        const ByteSet jpeg = segmented.Encode(changed, area);
        EXPECT_EQ(jpeg, WholeEncoding(changed, SegmentedJpeg::kRestartInterval));
        // The picture cache counts a JPEG's size: no spare capacity may hide behind it.
        EXPECT_EQ(jpeg.capacity(), jpeg.size());
    }
}

TEST(SegmentedJpeg, TakesSeveralAreasThatMayShareIntervals)
{
    const QImage backdrop = Noise(752, 288, 4);
    const SegmentedJpeg segmented(backdrop, 90);
    // Two lines of text, the second narrower, sharing a block row; and one area
    // inside another.
    const std::vector<std::vector<QRect>> cases = {{QRect(100, 40, 500, 110), QRect(250, 148, 200, 70)},
                                                   {QRect(10, 10, 300, 200), QRect(50, 50, 20, 20)}};
    for (const std::vector<QRect>& areas : cases) {
        QImage changed = backdrop.copy();
        for (const QRect& area : areas) {
            for (int y = area.top(); y <= area.bottom(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(changed.scanLine(y));
                for (int x = area.left(); x <= area.right(); ++x) row[x] = qRgb(x % 256, y % 256, (x * y) % 256);
            }
        }
        EXPECT_EQ(segmented.Encode(changed, areas), WholeEncoding(changed, SegmentedJpeg::kRestartInterval));
    }
}

// An area encoded once (a sentence on the bare backdrop) and taken into later
// pictures, where a changed area (a name) may reach into some of its intervals.
TEST(SegmentedJpeg, TakesKnownAreasExceptWhereAChangedAreaReaches)
{
    const QImage backdrop = Noise(752, 288, 5);
    const SegmentedJpeg segmented(backdrop, 90);
    const QRect sentence(90, 180, 560, 45);
    QImage withSentence = backdrop.copy();
    for (int y = sentence.top(); y <= sentence.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(withSentence.scanLine(y));
        for (int x = sentence.left(); x <= sentence.right(); ++x) row[x] = qRgb(x % 200, 30, y % 256);
    }
    const auto known = segmented.EncodeArea(withSentence, sentence);
    ASSERT_TRUE(known.has_value());
    // Names ending above the sentence, in a block row they share with it, and
    // crossing it; and none.
    const std::vector<QRect> names = {QRect(200, 40, 300, 100), QRect(200, 60, 300, 123), QRect(300, 150, 40, 60),
                                      QRect()};
    for (const QRect& name : names) {
        SCOPED_TRACE(testing::Message() << name.y() << " " << name.height());
        QImage changed = withSentence.copy();
        for (int y = name.top(); y <= name.bottom(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(changed.scanLine(y));
            for (int x = name.left(); x <= name.right(); ++x) row[x] = qRgb(250, x % 256, (x + y) % 256);
        }
        EXPECT_EQ(segmented.Encode(changed, std::vector<QRect>{name}, {&*known}),
                  WholeEncoding(changed, SegmentedJpeg::kRestartInterval));
    }
}

TEST(SegmentedJpeg, KeepsPicturesThatDoNotSplitIntoIntervalsWhole)
{
    const QImage odd = Noise(750, 287, 3);
    const SegmentedJpeg segmented(odd, 90);
    EXPECT_FALSE(segmented.Segmented());
    EXPECT_EQ(segmented.Encode(odd, QRect(1, 1, 5, 5)), WholeEncoding(odd, 0));
}

// Pictures drawn one after another on one thread share a canvas per design:
// each must come out as though drawn on the bare backdrop, whatever was drawn
// before it (a long name, then shorter ones and no name at all).
TEST(SegmentedJpeg, APictureKeepsNothingOfThePictureDrawnBeforeIt)
{
    const std::vector<std::string> names = {"诸葛亮司马懿曹操刘备孙权诸葛亮司马懿", "王😀❤️", "", "Zoë", "A"};
    for (int id = 1; id <= 4; ++id) {
        for (const std::string& name : names) {
            SCOPED_TRACE(testing::Message() << id << " " << name);
            const PictureRequest request{id, name};
            EXPECT_EQ(DrawGreeting(request), WholeEncoding(PaintGreeting(request), SegmentedJpeg::kRestartInterval));
        }
    }
}

// Names of one size share the sentence's place, and with it its intervals
// encoded once: names with descenders, two lines, and names drawn again after
// others, each must still come out as a whole encoding, at either scale (each
// scale's sentence encoded on its own backdrop).
TEST(SegmentedJpeg, ASentenceEncodedOnceFitsUnderEveryName)
{
    const std::vector<std::string> names = {"A", "gjpqy", "Ag", "张三", "ÅÅ", "gjpqy", "A", "一二三四五六七八九十甲乙丙丁",
                                            "甲乙丙丁一二三四五六七八九十", "Ag"};
    for (int id = 1; id <= 4; ++id) {
        for (const std::string& name : names) {
            for (int scale : {1, kLargestPictureScale}) {
                SCOPED_TRACE(testing::Message() << id << " " << name << " scale " << scale);
                const PictureRequest request{id, name, scale};
                EXPECT_EQ(DrawGreeting(request),
                          WholeEncoding(PaintGreeting(request), SegmentedJpeg::kRestartInterval));
            }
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
        EXPECT_EQ(jpeg, WholeEncoding(drawn, SegmentedJpeg::kRestartInterval));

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
