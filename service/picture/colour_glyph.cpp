#include "service/picture/colour_glyph.h"

#include <map>
#include <mutex>
#include <utility>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

// FreeType objects are not for use on several threads at once: one library and
// the faces opened so far, all behind one lock. Only a handful of colour faces
// exist, so they stay open.
struct ColourFaces {
    std::mutex lock;
    FT_Library library = nullptr;
    std::map<std::pair<std::string, int>, FT_Face> faces;

    ColourFaces() { FT_Init_FreeType(&library); }
    ~ColourFaces()
    {
        for (auto& [key, face] : faces) FT_Done_Face(face);
        FT_Done_FreeType(library);
    }

    FT_Face Open(const std::string& file, int index)
    {
        const auto key = std::make_pair(file, index);
        if (auto found = faces.find(key); found != faces.end()) return found->second;
        FT_Face face = nullptr;
        if (library == nullptr || FT_New_Face(library, file.c_str(), index, &face) != 0) face = nullptr;
        // The largest bitmap size the face has: scaling down looks better than up.
        if (face != nullptr && FT_HAS_COLOR(face) && face->num_fixed_sizes > 0) {
            int largest = 0;
            for (int i = 1; i < face->num_fixed_sizes; ++i) {
                if (face->available_sizes[i].y_ppem > face->available_sizes[largest].y_ppem) largest = i;
            }
            FT_Select_Size(face, largest);
        } else if (face != nullptr) {
            FT_Done_Face(face);
            face = nullptr;
        }
        faces[key] = face;
        return face;
    }
};

ColourFaces& Faces()
{
    static ColourFaces faces;
    return faces;
}

}  // namespace

std::optional<ColourGlyph> LoadColourGlyph(const std::string& file, int index, std::uint32_t glyph)
{
    ColourFaces& faces = Faces();
    const std::lock_guard<std::mutex> hold(faces.lock);
    FT_Face face = faces.Open(file, index);
    if (face == nullptr || FT_Load_Glyph(face, glyph, FT_LOAD_COLOR) != 0) return std::nullopt;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_BGRA || bitmap.width == 0 || bitmap.rows == 0) return std::nullopt;

    // BGRA, premultiplied, is Format_ARGB32_Premultiplied on a little-endian machine.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    ColourGlyph colour;
    colour.image = QImage(static_cast<int>(bitmap.width), static_cast<int>(bitmap.rows),
                          QImage::Format_ARGB32_Premultiplied);
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const unsigned char* source = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
        std::copy(source, source + bitmap.width * 4, colour.image.scanLine(static_cast<int>(row)));
    }
    colour.topLeft = QPointF(slot->bitmap_left, -slot->bitmap_top);
    colour.pixelsPerEm = face->size->metrics.y_ppem;
    return colour;
}

std::optional<ColourGlyphAdvance> ColourGlyphFor(const std::string& file, int index, char32_t code)
{
    ColourFaces& faces = Faces();
    const std::lock_guard<std::mutex> hold(faces.lock);
    FT_Face face = faces.Open(file, index);
    if (face == nullptr) return std::nullopt;
    const FT_UInt glyph = FT_Get_Char_Index(face, code);
    if (glyph == 0 || FT_Load_Glyph(face, glyph, FT_LOAD_COLOR | FT_LOAD_BITMAP_METRICS_ONLY) != 0) return std::nullopt;
    if (face->glyph->format != FT_GLYPH_FORMAT_BITMAP) return std::nullopt;
    // As Qt lays such a face out: whole bitmap pixels of advance, and the
    // strike's height (not its ppem) taken for the type size.
    FT_Short height = 0;
    for (int i = 0; i < face->num_fixed_sizes; ++i) {
        if (face->available_sizes[i].y_ppem / 64 == face->size->metrics.y_ppem) height = face->available_sizes[i].height;
    }
    if (height <= 0) return std::nullopt;
    const FT_Pos advance = (face->glyph->metrics.horiAdvance + 32) / 64;
    return ColourGlyphAdvance{glyph, static_cast<qreal>(advance) / height};
}
