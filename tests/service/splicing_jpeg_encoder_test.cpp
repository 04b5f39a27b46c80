// Coding only what changed: the JPEG put together from the backdrop's coded
// blocks and a new coding of the changed areas must hold the very coefficients
// of libjpeg's whole encoding, in the very bytes that coding every block anew
// with the same tables gives; and every decoder must read it as that.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <QImage>

#include "imaging/jpeg_decoder.h"
#include "jpeg_decode.h"
#include "noise_picture.h"
#include "tests/service/test_renderer.h"
#include "service/picture/jpeg_encoder.h"
#include "service/picture/splicing_jpeg_encoder.h"

namespace {

ByteSet WholeEncoding(const QImage& image)
{
    return EncodeJpegBgrx(image.constBits(), image.width(), image.height(),
                          static_cast<std::size_t>(image.bytesPerLine()), 90);
}

// `jpeg` holds the coefficients of libjpeg's encoding of `image`, in
// progressive scans without restart markers.
void ExpectCoefficientsOfAWholeEncoding(const ByteSet& jpeg, const QImage& image)
{
    const JpegCoefficients coded = ReadJpegCoefficients(jpeg);
    ASSERT_TRUE(coded.ok);
    EXPECT_TRUE(coded.progressive);
    EXPECT_EQ(coded.restartInterval, 0u);
    const JpegCoefficients whole = ReadJpegCoefficients(WholeEncoding(image));
    ASSERT_TRUE(whole.ok);
    EXPECT_TRUE(coded.values == whole.values);
}

// What Encode gives for `image` is what coding every block of it anew gives.
void ExpectTheBytesOfAWholeCoding(const SplicingJpegEncoder& segmented, const ByteSet& jpeg, const QImage& image)
{
    EXPECT_EQ(jpeg, segmented.Encode(image, image.rect()));
}

// The thread's running compressor gives for MCUs in any order what quantising
// the whole picture gives for them, call after call: across the end of its
// strip (which starts it again), a change of quality, and calls with no MCUs
// or a row they do not fill.
TEST(SplicingJpegEncoder, QuantisesMcusFromAnywhereAsTheWholePictureWould)
{
    const QImage image = Noise(256, 128, 11);
    const auto stride = static_cast<std::size_t>(image.bytesPerLine());
    std::vector<const std::uint8_t*> mcus;
    for (int row = 0; row < 16; ++row) {
        for (int column = 0; column < 32; ++column) mcus.push_back(image.constBits() + row * 8 * stride + column * 32);
    }
    std::mt19937 random(5);
    std::shuffle(mcus.begin(), mcus.end(), random);
    const auto expected = [&](int quality) {
        const std::vector<CoefficientBlock> whole = QuantiseJpegBgrx(image.constBits(), 256, 128, stride, quality);
        std::vector<CoefficientBlock> blocks;
        for (const std::uint8_t* top : mcus) {
            const auto at = static_cast<std::size_t>((top - image.constBits()) / static_cast<std::ptrdiff_t>(stride) / 8 * 32 +
                                                     (top - image.constBits()) % static_cast<std::ptrdiff_t>(stride) / 32);
            blocks.insert(blocks.end(), whole.begin() + static_cast<std::ptrdiff_t>(at * 3),
                          whole.begin() + static_cast<std::ptrdiff_t>(at * 3 + 3));
        }
        return blocks;
    };
    const std::vector<CoefficientBlock> at90 = expected(90);
    const std::vector<CoefficientBlock> at50 = expected(50);
    std::vector<CoefficientBlock> blocks;
    McuQuantiser quantiser;
    // 280 calls of 512 MCUs fill more than a strip of 65,496 lines, 16 MCUs a row.
    for (int call = 0; call < 280; ++call) {
        quantiser.Quantise(mcus, stride, 90, blocks);
        ASSERT_TRUE(blocks == at90) << "call " << call;
    }
    quantiser.Quantise(mcus, stride, 50, blocks);
    EXPECT_TRUE(blocks == at50);
    quantiser.Quantise({}, stride, 90, blocks);
    EXPECT_TRUE(blocks.empty());
    const std::vector<const std::uint8_t*> few(mcus.begin(), mcus.begin() + 21);
    quantiser.Quantise(few, stride, 90, blocks);
    EXPECT_TRUE(blocks == std::vector<CoefficientBlock>(at90.begin(), at90.begin() + 63));
}

TEST(SplicingJpegEncoder, CodesAnyChangedAreaAsAWholeCodingWould)
{
    // Tables made for noise, and for a flat colour, on which noise needs the
    // rarest codes.
    QImage flat(752, 288, QImage::Format_RGB32);
    flat.fill(qRgb(200, 30, 60));
    for (const QImage& backdrop : {Noise(752, 288, 1), flat}) {
        const SplicingJpegEncoder segmented(backdrop, 90);
        ASSERT_TRUE(segmented.Segmented());
        // Areas inside one block, across block and row borders, at every edge,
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
            ExpectCoefficientsOfAWholeEncoding(jpeg, changed);
            ExpectTheBytesOfAWholeCoding(segmented, jpeg, changed);
            // The picture cache counts a JPEG's size: no spare capacity may hide behind it.
            EXPECT_EQ(jpeg.capacity(), jpeg.size());
        }
    }
}

// One symbol codes a run of at most 32,767 blocks with nothing in their band: a
// flat picture of more blocks than that needs several, wherever the changed
// areas split its runs.
TEST(SplicingJpegEncoder, CodesRunsOfEmptyBandsLongerThanOneSymbolTakes)
{
    QImage flat(2048, 1040, QImage::Format_RGB32);  // 33,280 blocks of each component
    flat.fill(qRgb(90, 120, 30));
    const SplicingJpegEncoder segmented(flat, 90);
    ASSERT_TRUE(segmented.Segmented());
    for (const QRect& area : {QRect(), QRect(8, 0, 8, 8), QRect(2040, 1032, 8, 8), QRect(1000, 1020, 20, 20)}) {
        SCOPED_TRACE(testing::Message() << area.x() << "," << area.y());
        QImage changed = flat.copy();
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) changed.setPixel(x, y, qRgb(x * 7 % 256, y * 3 % 256, 200));
        }
        const ByteSet jpeg = segmented.Encode(changed, area);
        ExpectCoefficientsOfAWholeEncoding(jpeg, changed);
        ExpectTheBytesOfAWholeCoding(segmented, jpeg, changed);
    }
}

TEST(SplicingJpegEncoder, TakesSeveralAreasThatMayShareBlocks)
{
    const QImage backdrop = Noise(752, 288, 4);
    const SplicingJpegEncoder segmented(backdrop, 90);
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
        const ByteSet jpeg = segmented.Encode(changed, areas);
        ExpectCoefficientsOfAWholeEncoding(jpeg, changed);
        ExpectTheBytesOfAWholeCoding(segmented, jpeg, changed);
    }
}

// An area coded once (a sentence on the bare backdrop) and taken into later
// pictures, where a changed area (a name) may reach into some of its blocks.
// On a flat backdrop, whose tables list few symbols, noise needs the tables
// with every symbol: a sentence or a name of noise sends the whole picture to
// those, and a sentence coded with the other tables is coded again.
TEST(SplicingJpegEncoder, TakesKnownAreasExceptWhereAChangedAreaReaches)
{
    QImage flat(752, 288, QImage::Format_RGB32);
    flat.fill(qRgb(40, 90, 160));
    const QImage noise = Noise(752, 560, 6);
    const auto gentle = [](int x, int y) { return qRgb(x % 200, 30, y % 256); };
    const auto noisy = [&noise](int x, int y) { return noise.pixel(x, y); };
    const std::vector<std::function<QRgb(int, int)>> paints = {gentle, noisy};
    const QRect sentence(90, 180, 560, 45);
    // Names ending above the sentence, in a block row they share with it, and
    // crossing it; and none.
    const std::vector<QRect> names = {QRect(200, 40, 300, 100), QRect(200, 60, 300, 123), QRect(300, 150, 40, 60),
                                      QRect()};
    for (const QImage& backdrop : {Noise(752, 288, 5), flat}) {
        const SplicingJpegEncoder segmented(backdrop, 90);
        for (std::size_t s = 0; s < paints.size(); ++s) {
            QImage withSentence = backdrop.copy();
            for (int y = sentence.top(); y <= sentence.bottom(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(withSentence.scanLine(y));
                for (int x = sentence.left(); x <= sentence.right(); ++x) row[x] = paints[s](x, y);
            }
            const auto known = segmented.EncodeArea(withSentence, sentence);
            ASSERT_TRUE(known.has_value());
            for (std::size_t n = 0; n < paints.size(); ++n) {
                for (const QRect& name : names) {
                    SCOPED_TRACE(testing::Message() << "sentence " << s << " name " << n << " at " << name.y() << " "
                                                    << name.height());
                    QImage changed = withSentence.copy();
                    for (int y = name.top(); y <= name.bottom(); ++y) {
                        auto* row = reinterpret_cast<QRgb*>(changed.scanLine(y));
                        for (int x = name.left(); x <= name.right(); ++x) row[x] = paints[n](x + 1, y + 250);
                    }
                    const ByteSet jpeg = segmented.Encode(changed, std::vector<QRect>{name}, {&*known});
                    ExpectCoefficientsOfAWholeEncoding(jpeg, changed);
                    ExpectTheBytesOfAWholeCoding(segmented, jpeg, changed);
                }
            }
        }
    }
}

// An area coded by another design's encoder holds codes of other tables: it
// is coded again, not copied.
TEST(SplicingJpegEncoder, CodesAgainAnAreaCodedWithAnotherEncodersTables)
{
    const QImage backdrop = Noise(752, 288, 7);
    QImage flat(752, 288, QImage::Format_RGB32);
    flat.fill(qRgb(250, 240, 200));
    const SplicingJpegEncoder segmented(backdrop, 90);
    const SplicingJpegEncoder other(flat, 90);
    const QRect sentence(90, 180, 560, 45);
    QImage changed = backdrop.copy();
    for (int y = sentence.top(); y <= sentence.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(changed.scanLine(y));
        for (int x = sentence.left(); x <= sentence.right(); ++x) row[x] = qRgb(x % 200, 30, y % 256);
    }
    const auto foreign = other.EncodeArea(changed, sentence);
    ASSERT_TRUE(foreign.has_value());
    const ByteSet jpeg = segmented.Encode(changed, std::vector<QRect>{}, {&*foreign});
    ExpectCoefficientsOfAWholeEncoding(jpeg, changed);
    ExpectTheBytesOfAWholeCoding(segmented, jpeg, changed);
}

TEST(SplicingJpegEncoder, KeepsPicturesThatDoNotSplitIntoBlocksWhole)
{
    const QImage odd = Noise(750, 287, 3);
    const SplicingJpegEncoder segmented(odd, 90);
    EXPECT_FALSE(segmented.Segmented());
    EXPECT_EQ(segmented.Encode(odd, QRect(1, 1, 5, 5)), WholeEncoding(odd));
}

// The same request gives the same bytes whatever was drawn before it: pictures
// drawn one after another on one thread share a canvas per design and the
// sentence's blocks coded once (a long name, then shorter ones and no name at
// all; names with descenders, two lines, names drawn again after others), at
// either scale. Each must hold the coefficients of its own picture, drawn
// alone, and the bytes of its first drawing.
TEST(SplicingJpegEncoder, APictureKeepsNothingOfThePicturesDrawnBeforeIt)
{
    const std::vector<std::string> names = {"诸葛亮司马懿曹操刘备孙权诸葛亮司马懿", "王😀❤️", "", "Zoë", "A", "gjpqy",
                                            "Ag", "张三", "ÅÅ", "一二三四五六七八九十甲乙丙丁", "甲乙丙丁一二三四五六七八九十"};
    for (int scale : {1, kLargestPictureScale}) {
        for (int id = 1; id <= 4; ++id) {
            std::vector<ByteSet> first;
            for (int round = 0; round < 2; ++round) {
                for (std::size_t n = 0; n < names.size(); ++n) {
                    SCOPED_TRACE(testing::Message() << id << " " << names[n] << " scale " << scale << " round " << round);
                    const PictureRequest request{id, names[n], scale};
                    const ByteSet jpeg = TestRenderer().Render(request);
                    if (round == 0) {
                        ExpectCoefficientsOfAWholeEncoding(jpeg, TestRenderer().Paint(request));
                        first.push_back(jpeg);
                    } else {
                        EXPECT_EQ(jpeg, first[n]);
                    }
                }
            }
        }
    }
}

TEST(SplicingJpegEncoder, GreetingPicturesDecodeInLibjpegAndTheWindowsDecoder)
{
    for (int id = 1; id <= 4; ++id) {
        SCOPED_TRACE(id);
        const PictureRequest request{id, "李雷 & 韩梅梅😀"};
        const ByteSet jpeg = TestRenderer().Render(request);
        const QImage drawn = TestRenderer().Paint(request);
        ExpectCoefficientsOfAWholeEncoding(jpeg, drawn);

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
