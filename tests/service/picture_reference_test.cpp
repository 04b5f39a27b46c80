// Today's pictures against pictures the service drew before text went through
// its own glyph cache and before the JPEG was encoded in parts: each design must
// look the same (PSNR of at least 36 dB over the whole picture). The reference
// pictures are in reference_pictures/, drawn by the earlier service; those of
// the name with an emoji (b) since emoji are drawn at their faces' own size,
// which gives the emoji and the characters after it room of their own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <QImage>

#include "jpeg_decode.h"
#include "tests/service/test_renderer.h"

namespace {

ByteSet ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return ByteSet(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

double Psnr(const DecodedJpeg& a, const DecodedJpeg& b)
{
    double squares = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = static_cast<double>(a.pixels[i]) - b.pixels[i];
        squares += d * d;
    }
    const double mean = squares / static_cast<double>(a.pixels.size());
    return mean == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mean);
}

TEST(ReferencePictures, EveryDesignLooksAsItDidBefore)
{
    const std::vector<std::pair<std::string, std::string>> names = {{"a", "李雷 & 韩梅梅"}, {"b", "王😀𠀀䶮 Zoë"}};
    for (int id = 1; id <= 4; ++id) {
        for (const auto& [key, name] : names) {
            const std::string file = std::string(BIAOBAI_REFERENCE_PICTURES) + "/design" + std::to_string(id) + "-" + key + ".jpg";
            SCOPED_TRACE(file);
            const DecodedJpeg before = DecodeJpeg(ReadFile(file));
            ASSERT_TRUE(before.ok);
            const ByteSet now = TestRenderer().Render(PictureRequest{id, name});
            const DecodedJpeg after = DecodeJpeg(now);
            ASSERT_TRUE(after.ok);
            ASSERT_EQ(after.pixels.size(), before.pixels.size());
            const double psnr = Psnr(before, after);
            RecordProperty("psnr_design" + std::to_string(id) + key, std::to_string(psnr));
            std::printf("design %d %s: PSNR %.1f dB\n", id, key.c_str(), psnr);
            EXPECT_GE(psnr, 36.0);
            // Side by side for a person to look at: before above, now below.
            QImage pair(752, 288 * 2, QImage::Format_RGB888);
            for (int y = 0; y < 288; ++y) {
                std::memcpy(pair.scanLine(y), before.pixels.data() + static_cast<std::size_t>(y) * 752 * 3, 752 * 3);
                std::memcpy(pair.scanLine(288 + y), after.pixels.data() + static_cast<std::size_t>(y) * 752 * 3, 752 * 3);
            }
            pair.save(QString::fromStdString("reference-design" + std::to_string(id) + "-" + key + ".png"));
        }
    }
}

}  // namespace
