// A colour face's glyph (an emoji) as its strike holds it: the picture at the
// strike's size, and where it stands from the pen.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include <QImage>

#include "service/picture/freetype_faces.h"
#include "service/picture/strike_png.h"

struct PictureFace;
struct hb_font_t;

struct ColourStrike {
    // ARGB32 premultiplied, at the strike's size. Its pixels are the reader's
    // buffer (its PNG reader's, or FreeType's glyph slot) until it reads the
    // next strike: copy the image to keep it.
    QImage image;
    int left = 0;  // from the pen to the picture's left edge, in the strike's pixels
    int top = 0;   // from the baseline up to the picture's top edge
    int ppem = 0;  // the strike's pixels per em
};

// One drawing thread's reader of colour glyphs, through its FreeType faces.
class ColourStrikeReader {
public:
    explicit ColourStrikeReader(FreeTypeFaces& faces);
    ~ColourStrikeReader();
    ColourStrikeReader(const ColourStrikeReader&) = delete;
    ColourStrikeReader& operator=(const ColourStrikeReader&) = delete;

    // `glyph`'s picture read by the service's own PNG reader where it takes
    // the picture, and by FreeType (FT_LOAD_COLOR, libpng) where it does not;
    // nothing when the face has no colour bitmap for the glyph.
    std::optional<ColourStrike> Read(const PictureFace& face, std::uint32_t glyph);
    // The strike just read as an image of its own: the PNG reader's buffer
    // handed over (no copy), or a copy of FreeType's; null when no memory was
    // to be had for the copy.
    QImage Keep(const ColourStrike& strike);
    // The same read by FreeType alone: what Read must agree with.
    std::optional<ColourStrike> ReadByFreeType(const PictureFace& face, std::uint32_t glyph);

private:
    struct DestroyFont {
        void operator()(hb_font_t* font) const;
    };
    hb_font_t* StrikeFont(const PictureFace& face, FT_Face ft);

    FreeTypeFaces& faces_;
    std::unordered_map<std::uint64_t, std::unique_ptr<hb_font_t, DestroyFont>> fonts_;
    StrikePngReader png_;
};
