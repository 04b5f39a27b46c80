#include "service/picture/freetype_faces.h"

#include <cstdint>
#include <unordered_map>

#include <hb.h>

#include "service/picture/design_faces.h"

FreeTypeFaces::FreeTypeFaces()
{
    FT_Init_FreeType(&library_);
}

FreeTypeFaces::~FreeTypeFaces()
{
    for (auto& [id, opened] : faces_) {
        if (opened.face != nullptr) FT_Done_Face(opened.face);
        hb_blob_destroy(opened.file);
    }
    FT_Done_FreeType(library_);
}

FT_Face FreeTypeFaces::Open(const PictureFace& picture)
{
    auto [found, added] = faces_.try_emplace(picture.id);
    Opened& opened = found->second;
    if (!added || library_ == nullptr || !picture.shaping) return opened.face;
    // The font file as HarfBuzz mapped it: every thread reads the same pages,
    // rather than each mapping the file again (each mapping's pages count
    // towards the process's resident memory).
    opened.file = hb_face_reference_blob(hb_font_get_face(picture.shaping.get()));
    unsigned length = 0;
    const char* data = hb_blob_get_data(opened.file, &length);
    FT_Face face = nullptr;
    if (length == 0 || FT_New_Memory_Face(library_, reinterpret_cast<const FT_Byte*>(data),
                                          static_cast<FT_Long>(length), picture.index, &face) != 0) {
        // Not kept: the face opened when the service started, so this is
        // a passing want of memory, and the next glyph tries again.
        hb_blob_destroy(opened.file);
        faces_.erase(found);
        return nullptr;
    }
    if (!FT_IS_SCALABLE(face) && face->num_fixed_sizes > 0) FT_Select_Size(face, 0);
    opened.face = face;
    return face;
}
