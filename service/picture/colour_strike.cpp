/*
 * Reads one colour glyph's picture and where it stands from the pen, for one drawing thread. Read
 * takes the position from FreeType's strike metrics and the pixels from the PNG that HarfBuzz
 * finds, decoded by the service's own reader. It falls back to ReadByFreeType whenever FreeType
 * gives no bitmap metrics or the decoded picture disagrees with them. Either way the returned
 * image borrows the reader's memory, so Keep must be called before the next read to own it.
 */
#include "service/picture/colour_strike.h"

#include <memory>
#include <unordered_map>

#include <hb-ot.h>
#include <hb.h>

#include "service/picture/design_faces.h"
#include "service/picture/freetype_faces.h"
#include "service/picture/strike_png.h"

namespace {

struct DestroyBlob {
    void operator()(hb_blob_t* blob) const { hb_blob_destroy(blob); }
};

// Only faces with a HarfBuzz face and a FreeType strike selected are read; a y_ppem of 0 means no
// size is set, and both readers then give nothing.
FT_Face StrikeFace(const PictureFace& face, FreeTypeFaces& faces)
{
    FT_Face ft = face.shaping ? faces.Open(face) : nullptr;
    if (ft == nullptr || ft->size == nullptr || ft->size->metrics.y_ppem == 0) return nullptr;
    return ft;
}

}  // namespace

void ColourStrikeReader::DestroyFont::operator()(hb_font_t* font) const
{
    hb_font_destroy(font);
}

ColourStrikeReader::ColourStrikeReader(FreeTypeFaces& faces) : faces_(faces) {}

ColourStrikeReader::~ColourStrikeReader() = default;

// The HarfBuzz font of `face` for finding its PNGs, asking for the strike
// FreeType selected (HarfBuzz takes the strike of exactly that size).
hb_font_t* ColourStrikeReader::StrikeFont(const PictureFace& face, FT_Face ft)
{
    // Keyed by face id: the first call creates the font and sets its ppem from the strike FreeType
    // selected, and later calls reuse it for as long as the reader lives.
    std::unique_ptr<hb_font_t, DestroyFont>& font = fonts_[face.id];
    if (!font) {
        font.reset(hb_font_create(hb_font_get_face(face.shaping.get())));
        hb_font_set_ppem(font.get(), ft->size->metrics.x_ppem, ft->size->metrics.y_ppem);
    }
    return font.get();
}

std::optional<ColourStrike> ColourStrikeReader::Read(const PictureFace& face, std::uint32_t glyph)
{
    FT_Face ft = StrikeFace(face, faces_);
    if (ft == nullptr) return std::nullopt;
    // Where the picture stands comes from FreeType, which reads the strike's
    // metrics without the picture; the picture itself from the PNG HarfBuzz finds.
    if (FT_Load_Glyph(ft, glyph, FT_LOAD_COLOR | FT_LOAD_BITMAP_METRICS_ONLY) != 0 ||
        ft->glyph->format != FT_GLYPH_FORMAT_BITMAP) {
        return ReadByFreeType(face, glyph);
    }
    const std::unique_ptr<hb_blob_t, DestroyBlob> png(hb_ot_color_glyph_reference_png(StrikeFont(face, ft), glyph));
    unsigned length = 0;
    const char* bytes = hb_blob_get_data(png.get(), &length);
    const std::optional<StrikePicture> picture = png_.Read({reinterpret_cast<const std::uint8_t*>(bytes), length});
    const FT_GlyphSlot slot = ft->glyph;
    // Left and top below come from FreeType, so the PNG must have the size FreeType's metrics
    // give; a failed decode or any other size falls back to FreeType's full reading.
    if (!picture || static_cast<unsigned>(picture->width) != slot->bitmap.width ||
        static_cast<unsigned>(picture->height) != slot->bitmap.rows) {
        return ReadByFreeType(face, glyph);
    }
    ColourStrike strike;
    strike.image = QImage(reinterpret_cast<const uchar*>(picture->pixels.data()), picture->width, picture->height,
                          picture->width * 4, QImage::Format_ARGB32_Premultiplied);
    strike.left = slot->bitmap_left;
    strike.top = slot->bitmap_top;
    strike.ppem = ft->size->metrics.y_ppem;
    return strike;
}

QImage ColourStrikeReader::Keep(const ColourStrike& strike)
{
    const auto* bits = reinterpret_cast<const std::uint32_t*>(strike.image.constBits());
    // A FreeType image, or one whose buffer was already taken, is copied; one over the PNG
    // reader's current buffer takes that buffer itself, with no copy.
    if (bits == nullptr || bits != png_.Pixels()) return strike.image.copy();
    std::unique_ptr<std::uint32_t[]> taken = png_.TakePixels();
    // If QImage cannot wrap the buffer, `taken` still owns it and frees it on return, leaving a
    // null image.
    QImage kept(reinterpret_cast<uchar*>(taken.get()), strike.image.width(), strike.image.height(),
                strike.image.bytesPerLine(), strike.image.format(),
                [](void* pixels) { delete[] static_cast<std::uint32_t*>(pixels); }, taken.get());
    if (!kept.isNull()) taken.release();  // the image frees it now
    return kept;
}

std::optional<ColourStrike> ColourStrikeReader::ReadByFreeType(const PictureFace& face, std::uint32_t glyph)
{
    FT_Face ft = StrikeFace(face, faces_);
    // A full decode with FT_LOAD_COLOR; the image wraps the glyph slot's buffer at its pitch, so
    // it is valid only until this face loads another glyph.
    if (ft == nullptr || FT_Load_Glyph(ft, glyph, FT_LOAD_COLOR) != 0) return std::nullopt;
    const FT_Bitmap& bitmap = ft->glyph->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_BGRA || bitmap.width == 0 || bitmap.rows == 0) return std::nullopt;
    // FreeType gives premultiplied BGRA: ARGB32 premultiplied on a little-endian machine.
    ColourStrike strike;
    strike.image = QImage(static_cast<const uchar*>(bitmap.buffer), static_cast<int>(bitmap.width),
                          static_cast<int>(bitmap.rows), bitmap.pitch, QImage::Format_ARGB32_Premultiplied);
    strike.left = ft->glyph->bitmap_left;
    strike.top = ft->glyph->bitmap_top;
    strike.ppem = ft->size->metrics.y_ppem;
    return strike;
}
