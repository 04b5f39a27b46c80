// A colour face's glyph (an emoji) as its strike holds it: the picture at the
// strike's size, and where it stands from the pen.
#pragma once

#include <cstdint>
#include <optional>

#include <QImage>

struct PictureFace;

struct ColourStrike {
    // ARGB32 premultiplied, at the strike's size. Its pixels are the calling
    // thread's buffer (the reader's, or FreeType's glyph slot) until the thread
    // reads the next strike: copy the image to keep it.
    QImage image;
    int left = 0;  // from the pen to the picture's left edge, in the strike's pixels
    int top = 0;   // from the baseline up to the picture's top edge
    int ppem = 0;  // the strike's pixels per em
};

// `glyph`'s picture read by the service's own PNG reader where it takes the
// picture, and by FreeType (FT_LOAD_COLOR, libpng) where it does not; nothing
// when the face has no colour bitmap for the glyph.
std::optional<ColourStrike> ReadColourStrike(const PictureFace& face, std::uint32_t glyph);

// The same read by FreeType alone: what ReadColourStrike must agree with.
std::optional<ColourStrike> ReadColourStrikeByFreeType(const PictureFace& face, std::uint32_t glyph);
