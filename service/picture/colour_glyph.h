// Glyphs of colour bitmap faces (emoji) as pictures. Qt keeps no outline for
// them, and its own drawing of them goes through per-thread glyph caches; reading
// the bitmap straight from the face and scaling it as an image gives the same
// pixels every time, on every thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QImage>
#include <QPointF>

struct ColourGlyph {
    QImage image;        // premultiplied ARGB, at the face's own bitmap size
    QPointF topLeft;     // of the image, from the pen position on the baseline, in bitmap pixels
    qreal pixelsPerEm = 0;  // the bitmap size; scale by (font pixel size / this)
};

// Glyph `glyph` of face `index` in `file`; nothing when the face or the glyph has
// no colour bitmap. Safe from any thread.
std::optional<ColourGlyph> LoadColourGlyph(const std::string& file, int index, std::uint32_t glyph);

// The glyph that face `index` in `file` has for the character `code`, and its
// advance in units of the type size, read from the face's metrics without
// decoding the bitmap; nothing when the face has no colour glyph for it. Safe
// from any thread.
struct ColourGlyphAdvance {
    std::uint32_t glyph = 0;
    qreal em = 0;
};
std::optional<ColourGlyphAdvance> ColourGlyphFor(const std::string& file, int index, char32_t code);
