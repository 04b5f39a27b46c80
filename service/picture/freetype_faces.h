// The picture faces opened in FreeType, for rasterising their glyphs. A FreeType
// face may be used by one thread at a time, so each drawing thread opens its
// own, reading the font file that HarfBuzz mapped once for all threads.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <unordered_map>

struct PictureFace;
struct hb_blob_t;

// One drawing thread's FreeType library and faces.
class FreeTypeFaces {
public:
    FreeTypeFaces();
    ~FreeTypeFaces();
    FreeTypeFaces(const FreeTypeFaces&) = delete;
    FreeTypeFaces& operator=(const FreeTypeFaces&) = delete;

    // The FreeType face for `face`, or nullptr when it cannot be opened. A
    // bitmap-only face (colour emoji) comes with its strike selected.
    FT_Face Open(const PictureFace& face);

private:
    struct Opened {
        hb_blob_t* file = nullptr;  // kept as long as the face reads from it
        FT_Face face = nullptr;
    };
    FT_Library library_ = nullptr;
    std::unordered_map<std::uint64_t, Opened> faces_;
};
