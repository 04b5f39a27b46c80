// jpeg_encoder.cpp takes the quantised coefficients from libjpeg by standing in
// for its entropy coder, an interface of libjpeg's own internals (jpegint.h)
// that no release promises to keep. These tests fail when what the hook relies
// on moves: the library it was checked against, the entropy coder's methods,
// and the blocks the library hands it, which must be those a decoder reads
// back from libjpeg's own encoding of the same pixels.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include <QImage>

#include "jpeg_decode.h"
#include "noise_picture.h"
#include "service/picture/jpeg_encoder.h"

#include <jpegint.h>

namespace {

// What the hook was read against. A new libjpeg-turbo fails here first: check
// jpeg_encoder.cpp's KeepMcu and StartKeepingBlocks against the new jpegint.h
// and jcmaster.c/jchuff.c (start_pass sets encode_mcu; one pass without
// optimize_coding calls it for each MCU as its rows are written), then move
// the version here.
TEST(JpegCoefficientHook, IsBuiltAgainstTheLibjpegItWasCheckedWith)
{
    EXPECT_EQ(JPEG_LIB_VERSION, 62);
    EXPECT_EQ(LIBJPEG_TURBO_VERSION_NUMBER, 2001005);
    // The entropy coder's three methods, in this order, and the blocks as
    // 64 coefficients of JCOEF, which CoefficientBlock copies.
    EXPECT_EQ(offsetof(jpeg_entropy_encoder, start_pass), 0u);
    EXPECT_EQ(offsetof(jpeg_entropy_encoder, encode_mcu), sizeof(void*));
    EXPECT_EQ(offsetof(jpeg_entropy_encoder, finish_pass), 2 * sizeof(void*));
    EXPECT_EQ(sizeof(jpeg_entropy_encoder), 3 * sizeof(void*));
    EXPECT_EQ(sizeof(JBLOCK), sizeof(CoefficientBlock));
}

// Blocks as the hook keeps them (Y, Cb, Cr of each MCU) in the order
// jpeg_read_coefficients gives them: component by component, in block rows.
std::vector<JCOEF> ByComponent(const std::vector<CoefficientBlock>& blocks, std::size_t mcus)
{
    std::vector<JCOEF> values;
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t m = 0; m < mcus; ++m) {
            const CoefficientBlock& block = blocks[m * 3 + c];
            values.insert(values.end(), block.begin(), block.end());
        }
    }
    return values;
}

// Run against the library loaded, not only the headers built with: a library
// whose internals moved hands over other blocks, or none.
TEST(JpegCoefficientHook, HandsOverTheCoefficientsOfLibjpegsOwnEncoding)
{
    const QImage image = Noise(48, 32, 3);
    const auto stride = static_cast<std::size_t>(image.bytesPerLine());
    const std::size_t mcus = (48 / 8) * (32 / 8);
    for (const int quality : {30, 90, 100}) {
        SCOPED_TRACE(quality);
        const JpegCoefficients read =
            ReadJpegCoefficients(EncodeJpegBgrx(image.constBits(), 48, 32, stride, quality));
        ASSERT_TRUE(read.ok);

        const std::vector<CoefficientBlock> whole = QuantiseJpegBgrx(image.constBits(), 48, 32, stride, quality);
        ASSERT_EQ(whole.size(), mcus * 3);
        EXPECT_TRUE(ByComponent(whole, mcus) == read.values);

        std::vector<const std::uint8_t*> tops;
        for (std::size_t m = 0; m < mcus; ++m) tops.push_back(image.constBits() + (m / 6) * 8 * stride + (m % 6) * 32);
        McuQuantiser quantiser;
        std::vector<CoefficientBlock> kept;
        quantiser.Quantise(tops, stride, quality, kept);
        ASSERT_EQ(kept.size(), mcus * 3);
        EXPECT_TRUE(ByComponent(kept, mcus) == read.values);
    }
}

}  // namespace
