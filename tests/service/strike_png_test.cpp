/*
 * Checks the service's own PNG reader for colour-glyph strikes against Qt's libpng-based reader,
 * and the colour-strike reader against FreeType. Test pictures come from Qt's writer, from files
 * made by Pillow, and from HandMadePng, which lays out a palette picture chunk by chunk so that
 * each header field, filter byte and chunk order can be changed alone. A picture the reader takes
 * must match what libpng gives, in size and pixel for pixel, once premultiplied with exact
 * rounding. A damaged or unsupported one must give no picture. The colour-face tests walk design
 * 1's colour face glyph by glyph, comparing strikes read both ways and images kept across later
 * reads.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <QBuffer>
#include <QImage>
#include <hb-ot.h>
#include <hb.h>
#include <zlib.h>

#include "service/picture/colour_strike.h"
#include "service/picture/design_faces.h"
#include "service/picture/greeting_design.h"
#include "service/picture/strike_png.h"
#include "tests/service/test_renderer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Colour times alpha over 255, rounded to nearest, written otherwise than the
// reader writes it.
std::uint32_t ExactlyPremultiplied(QRgb pixel)
{
    const std::uint32_t alpha = qAlpha(pixel);
    // Rounds colour times alpha over 255 to nearest in integers: alpha 100 on colour 200 gives
    // (40000 + 255) / 510 = 78, as 78.43 rounds to 78.
    const auto times = [alpha](std::uint32_t colour) { return (2 * alpha * colour + 255) / 510; };
    return alpha << 24 | times(qRed(pixel)) << 16 | times(qGreen(pixel)) << 8 | times(qBlue(pixel));
}

// The picture as Qt's reader (libpng) has it, premultiplied.
std::vector<std::uint32_t> AsLibpngReadsIt(const Bytes& png)
{
    // Converted to straight ARGB32 first, so the premultiplying below, not Qt's, sets the rounding
    // the reader's pixels must match.
    const QImage read = QImage::fromData(png.data(), static_cast<int>(png.size()), "PNG").convertToFormat(QImage::Format_ARGB32);
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < read.height(); ++y) {
        for (int x = 0; x < read.width(); ++x) pixels.push_back(ExactlyPremultiplied(read.pixel(x, y)));
    }
    return pixels;
}

Bytes WrittenByQt(const QImage& image)
{
    QByteArray written;
    QBuffer buffer(&written);
    buffer.open(QIODevice::WriteOnly);
    // A failed save counts as a test failure but still returns whatever was written, which may be
    // nothing.
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return Bytes(written.begin(), written.end());
}

Bytes FileBytes(const std::string& name)
{
    // A missing file reads as no bytes, which the reader then refuses, so its case fails there.
    std::ifstream file(std::filesystem::path(BIAOBAI_STRIKE_PNGS) / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

void PutBigEndian32(Bytes& bytes, std::uint32_t value)
{
    // Most significant byte first, as PNG stores lengths, sizes and checksums: 5 goes in as 0, 0,
    // 0, 5.
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutChunk(Bytes& png, const char* type, const Bytes& data)
{
    PutBigEndian32(png, static_cast<std::uint32_t>(data.size()));
    // The chunk's CRC covers its type and data but not its length, so the checksum starts where
    // the type goes in.
    const std::size_t typeAt = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    PutBigEndian32(png, static_cast<std::uint32_t>(crc32(0, png.data() + typeAt, static_cast<uInt>(data.size() + 4))));
}

Bytes Compressed(const Bytes& raw)
{
    // compressBound gives room for the worst case; compress2 at level 9 then sets size to what it
    // wrote, and the vector is cut to that.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes compressed(size);
    EXPECT_EQ(compress2(compressed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
    compressed.resize(size);
    return compressed;
}

// A palette picture put together by hand, chunk by chunk: the rows, each with
// its filter byte, as they go into the compressed stream.
struct HandMadePng {
    // The defaults make a valid picture: 5 by 4 pixels of one index byte each, a palette of 12 / 3
    // = 4 colours, the first two given alphas.
    std::uint32_t width = 5;
    std::uint32_t height = 4;
    std::uint8_t depth = 8;
    std::uint8_t colourType = 3;
    std::uint8_t interlace = 0;
    Bytes palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 40, 80, 120};
    Bytes alphas = {0, 128};
    // Each row is a filter byte of 0 and five indices, six bytes a row, so rows[6] is the second
    // row's filter byte and rows[7] its first index.
    Bytes rows = {0, 0, 1, 2, 3, 0, /**/ 0, 1, 2, 3, 0, 1, /**/ 0, 2, 3, 0, 1, 2, /**/ 0, 3, 0, 1, 2, 3};  // unfiltered
    // These flags put tRNS before PLTE, spread the compressed stream over two IDAT chunks, or
    // leave IEND out.
    bool transparencyFirst = false;
    bool dataSplit = false;
    bool end = true;

    Bytes Png() const
    {
        Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        Bytes header;
        PutBigEndian32(header, width);
        PutBigEndian32(header, height);
        // After width and height come bit depth, colour type, compression and filter methods (both
        // 0) and the interlace flag, thirteen bytes in all.
        header.insert(header.end(), {depth, colourType, 0, 0, interlace});
        PutChunk(png, "IHDR", header);
        if (transparencyFirst) PutChunk(png, "tRNS", alphas);
        // An empty palette or alpha list leaves its chunk out entirely, which is how the "no
        // palette" case drops both.
        if (!palette.empty()) PutChunk(png, "PLTE", palette);
        if (!transparencyFirst && !alphas.empty()) PutChunk(png, "tRNS", alphas);
        const Bytes data = Compressed(rows);
        if (dataSplit) {
            // A split after three bytes tests that the reader joins the IDAT chunks' data before
            // inflating it.
            PutChunk(png, "IDAT", Bytes(data.begin(), data.begin() + 3));
            PutChunk(png, "IDAT", Bytes(data.begin() + 3, data.end()));
        } else {
            PutChunk(png, "IDAT", data);
        }
        if (end) PutChunk(png, "IEND", {});
        return png;
    }
};

void ExpectReadAsLibpngReadsIt(const Bytes& png, const std::string& what)
{
    SCOPED_TRACE(what);
    StrikePngReader reader;
    const std::optional<StrikePicture> picture = reader.Read(png);
    ASSERT_TRUE(picture.has_value());
    // Qt reads the same bytes as the reference; a null image there means libpng takes no picture
    // from them either.
    const QImage read = QImage::fromData(png.data(), static_cast<int>(png.size()), "PNG");
    ASSERT_FALSE(read.isNull());
    EXPECT_EQ(picture->width, read.width());
    EXPECT_EQ(picture->height, read.height());
    const std::vector<std::uint32_t> expected = AsLibpngReadsIt(png);
    ASSERT_EQ(picture->pixels.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Pixels are row-major, so index i is column i % width of row i / width: in a 41-wide
        // picture pixel 90 is at 8, 2.
        ASSERT_EQ(picture->pixels[i], expected[i]) << "pixel " << i % read.width() << ", " << i / read.width();
    }
}

QImage Noise(int width, int height, QImage::Format format, std::uint32_t seed)
{
    std::mt19937 random(seed);
    // Drawn in ARGB32 and converted at the end, so palette, opaque and greyscale callers get the
    // same pattern in their own format.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Smooth runs and noise, so that the writer picks every filter somewhere.
            const std::uint32_t value = (x + y) % 7 < 3 ? static_cast<std::uint32_t>(random())
                                                         : qRgba(x * 9, y * 5, (x * y) & 0xFF, (x * 37) & 0xFF);
            image.setPixel(x, y, value);
        }
    }
    return image.convertToFormat(format);
}

TEST(StrikePng, ReadsPicturesOfOtherWritersAsLibpngReadsThem)
{
    QImage palette = Noise(41, 29, QImage::Format_Indexed8, 3);
    QImage twoColours(19, 5, QImage::Format_Mono);
    // A two-entry colour table, the second entry partly transparent, so alphas must come through
    // at one bit a pixel as well.
    twoColours.setColorTable({qRgba(200, 30, 60, 255), qRgba(10, 90, 250, 100)});
    for (int y = 0; y < twoColours.height(); ++y) {
        // (x * y + x) % 3 == 0 chooses index 1 in a pattern: on row 0 that is every third x, 0, 3,
        // 6 and so on.
        for (int x = 0; x < twoColours.width(); ++x) twoColours.setPixel(x, y, (x * y + x) % 3 == 0);
    }
    const struct {
        std::string what;
        Bytes png;
    } cases[] = {
        {"RGBA by Qt", WrittenByQt(Noise(67, 45, QImage::Format_ARGB32, 1))},
        {"RGB by Qt", WrittenByQt(Noise(33, 17, QImage::Format_RGB32, 2))},
        {"a palette with alphas by Qt", WrittenByQt(palette)},
        {"a palette of 1 bit by Qt", WrittenByQt(twoColours)},
        {"a palette of 2 bits by Pillow", FileBytes("palette_2_bits.png")},
        {"a palette of 4 bits by Pillow", FileBytes("palette_4_bits.png")},
    };
    for (const auto& [what, png] : cases) ExpectReadAsLibpngReadsIt(png, what);
}

TEST(StrikePng, UndoesEveryFilterOnPixelsOfEveryWidth)
{
    std::mt19937 random(5);
    for (const std::uint8_t depth : {1, 2, 4, 8}) {
        HandMadePng made;
        made.depth = depth;
        made.width = 37;
        made.height = 40;
        // Bytes a row, rounded up to whole bytes: 37 pixels take 5 bytes at depth 1, 10 at 2, 19
        // at 4 and 37 at 8.
        const std::uint32_t rowBytes = (made.width * depth + 7) / 8;
        // Each row has one byte more for its filter type.
        made.rows.assign((rowBytes + 1) * made.height, 0);
        // Every other row unfiltered, the rows between them Sub, Up, Average and
        // Paeth in turn, all of small bytes: neighbours often alike, as in a
        // picture, so that Paeth's ties come up.
        for (std::uint32_t y = 0; y < made.height; ++y) {
            // Odd rows cycle through filter types 1 to 4: rows 1, 3, 5 and 7 get 1, 2, 3 and 4,
            // and row 9 starts again at 1.
            made.rows[y * (rowBytes + 1)] = static_cast<std::uint8_t>(y % 2 == 0 ? 0 : y / 2 % 4 + 1);
            for (std::uint32_t i = 1; i <= rowBytes; ++i) made.rows[y * (rowBytes + 1) + i] = static_cast<std::uint8_t>(random() % 4);
        }
        // Every index within the palette whatever the filters make of the bytes.
        made.palette.resize(3u << depth, 77);
        // 3 << depth bytes hold all 2^depth colours, 6 bytes at depth 1 and 768 at depth 8; the 77
        // fill is then overwritten with random bytes.
        for (std::size_t i = 0; i < made.palette.size(); ++i) made.palette[i] = static_cast<std::uint8_t>(random());
        // Only the 4-bit picture spreads its data over two IDAT chunks.
        made.dataSplit = depth == 4;
        ExpectReadAsLibpngReadsIt(made.Png(), "depth " + std::to_string(depth));
    }
}

// What libpng would refuse, and what it reads but the reader leaves to it:
// nothing, never a guess.
TEST(StrikePng, LeavesWhatItDoesNotTakeOrWhatIsDamaged)
{
    const HandMadePng good;
    StrikePngReader reader;
    // The untouched picture must be read, so each refusal below comes from its one change.
    ASSERT_TRUE(reader.Read(good.Png()).has_value());
    // Each case copies the good picture, changes it and writes it afresh, so every other chunk
    // keeps a correct checksum.
    const auto changed = [&good](auto change) {
        HandMadePng made = good;
        change(made);
        return made.Png();
    };
    Bytes badChecksum = good.Png();
    // Signature 8 bytes, IHDR length 4, type 4 and data 13 make 29, so the header's CRC is bytes
    // 29 to 32 and this flips a bit of its last byte.
    badChecksum[32] ^= 1;  // the header's CRC
    const Bytes grey = WrittenByQt(Noise(8, 8, QImage::Format_Grayscale8, 4));
    QImage wideImage(1025, 1, QImage::Format_ARGB32);
    wideImage.fill(Qt::red);
    const Bytes wide = WrittenByQt(wideImage);
    const struct {
        std::string what;
        Bytes png;
    } cases[] = {
        {"interlaced", changed([](HandMadePng& m) { m.interlace = 1; })},
        {"16 bits", changed([](HandMadePng& m) {
             m.colourType = 6;
             m.depth = 16;
             // A well-formed 16-bit RGBA stream: four rows of one filter byte and five pixels of
             // eight bytes, so only the depth is refused.
             m.rows.assign(4 * (1 + 5 * 8), 0);
         })},
        {"greyscale", grey},
        {"wider than 1,024", wide},
        {"a chunk's checksum wrong", badChecksum},
        {"no palette", changed([](HandMadePng& m) {
             m.palette.clear();
             m.alphas.clear();
         })},
        {"the alphas before the palette", changed([](HandMadePng& m) { m.transparencyFirst = true; })},
        {"more alphas than colours", changed([](HandMadePng& m) { m.alphas.assign(5, 9); })},
        {"an index past the palette", changed([](HandMadePng& m) { m.rows[7] = 4; })},
        {"an unknown filter", changed([](HandMadePng& m) { m.rows[6] = 5; })},
        {"a row short", changed([](HandMadePng& m) { m.rows.resize(3 * 6); })},
        {"a row too many", changed([](HandMadePng& m) { m.rows.resize(5 * 6, 0); })},
        {"no end", changed([](HandMadePng& m) { m.end = false; })},
        {"nothing", {}},
    };
    for (const auto& [what, png] : cases) EXPECT_FALSE(reader.Read(png).has_value()) << what;
    const Bytes whole = good.Png();
    // Every prefix, from empty to one byte short, must be refused: any cut loses at least part of
    // the closing IEND chunk.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        EXPECT_FALSE(reader.Read(std::span(whole.data(), length)).has_value()) << "cut at " << length;
    }
}

// The colour face's every glyph read by the service's reader and by FreeType
// alone: the same pixels in the same place. And the reader reads them all
// itself: none is left to FreeType.
TEST(ColourStrike, ReadsEveryGlyphOfTheColourFaceAsFreeTypeReadsIt)
{
    const DesignFaces& faces = TestRenderer().Faces(1);
    const int colour = faces.ColourFaceIndex();
    // A build whose design 1 has no colour face skips the test rather than failing it.
    if (colour < 0) GTEST_SKIP() << "no colour face installed";
    const PictureFace& face = faces.Faces()[static_cast<std::size_t>(colour)];
    hb_font_t* font = face.shaping.get();
    const unsigned glyphs = hb_face_get_glyph_count(hb_font_get_face(font));
    StrikePngReader reader;
    FreeTypeFaces freetype;
    ColourStrikeReader strikes(freetype);
    unsigned read = 0;
    for (std::uint32_t glyph = 0; glyph < glyphs; ++glyph) {
        // Each image is the reader's buffer until the next read: kept as copies.
        std::optional<ColourStrike> byFreeType = strikes.ReadByFreeType(face, glyph);
        if (byFreeType) byFreeType->image = byFreeType->image.copy();
        const std::optional<ColourStrike> strike = strikes.Read(face, glyph);
        // Both readers must agree on which glyphs have a strike at all before their pictures are
        // compared.
        ASSERT_EQ(strike.has_value(), byFreeType.has_value()) << "glyph " << glyph;
        if (!strike) continue;
        ++read;
        EXPECT_EQ(strike->image, byFreeType->image) << "glyph " << glyph;
        EXPECT_EQ(strike->left, byFreeType->left) << "glyph " << glyph;
        EXPECT_EQ(strike->top, byFreeType->top) << "glyph " << glyph;
        EXPECT_EQ(strike->ppem, byFreeType->ppem);
        // The same glyph's PNG, as HarfBuzz finds it in the face, goes straight to the PNG reader,
        // which must take it.
        hb_blob_t* png = hb_ot_color_glyph_reference_png(font, glyph);
        unsigned length = 0;
        const char* bytes = hb_blob_get_data(png, &length);
        EXPECT_TRUE(reader.Read({reinterpret_cast<const std::uint8_t*>(bytes), length}).has_value()) << "glyph " << glyph;
        // Releases the blob reference the call above took.
        hb_blob_destroy(png);
    }
    // More than a thousand glyphs read shows the loop ran over a real colour face, not one with
    // few strikes.
    EXPECT_GT(read, 1000u);
}

// A strike kept is the reader's no more: the reads after it, by the PNG reader
// (whose buffer Keep takes) or by FreeType (whose bitmap Keep copies), leave it
// as it was read.
TEST(ColourStrike, AKeptStrikeStaysAsReadWhateverIsReadAfterIt)
{
    const DesignFaces& faces = TestRenderer().Faces(1);
    const int colour = faces.ColourFaceIndex();
    if (colour < 0) GTEST_SKIP() << "no colour face installed";
    const PictureFace& face = faces.Faces()[static_cast<std::size_t>(colour)];
    FreeTypeFaces freetype;
    ColourStrikeReader strikes(freetype);
    // A second reader on the same FreeType faces, so the fresh reads below come from buffers the
    // kept images never shared.
    ColourStrikeReader again(freetype);
    struct Kept {
        std::uint32_t glyph;
        bool byFreeType;
        QImage image;
    };
    std::vector<Kept> kept;
    for (const char32_t emoji : {U'😀', U'❤', U'🌹', U'🎉'}) {
        hb_codepoint_t glyph = 0;
        ASSERT_TRUE(hb_font_get_nominal_glyph(face.shaping.get(), emoji, &glyph));
        for (const bool byFreeType : {false, true}) {
            const std::optional<ColourStrike> strike =
                byFreeType ? strikes.ReadByFreeType(face, glyph) : strikes.Read(face, glyph);
            ASSERT_TRUE(strike.has_value());
            // Keep is called before the next read, which may then reuse the reader's buffer.
            kept.push_back({glyph, byFreeType, strikes.Keep(*strike)});
        }
    }
    for (const Kept& k : kept) {
        // Compared only after all eight were kept, so each kept image has lived through every read
        // that followed it.
        const std::optional<ColourStrike> fresh = again.Read(face, k.glyph);
        ASSERT_TRUE(fresh.has_value());
        EXPECT_EQ(k.image, fresh->image) << "glyph " << k.glyph << (k.byFreeType ? " by FreeType" : "");
    }
}

}  // namespace
