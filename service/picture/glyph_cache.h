// Glyphs rasterised once by FreeType and then reused: outline glyphs as coverage
// masks, colour glyphs (emoji) as premultiplied pictures already scaled to their
// size. An outline glyph is kept per face, glyph, pixel size and quarter-pixel
// pen position, a colour glyph per face, glyph and size, so a name's cost grows
// with the glyphs it has, not with how often they repeat. Below the scaled colour
// glyphs, the strikes' decoded pictures of the emoji met lately are kept too (per
// face and glyph, in a small cache of their own), so an emoji met again at
// another size is only scaled, not read again.
//
// One cache serves all drawing threads, bounded in the bytes it holds: the
// glyphs used least recently go first. What the cache holds is a pure function
// of its key, so pictures never depend on what was drawn before or on which
// thread draws them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <QImage>
#include <QPoint>
#include <QPointF>

struct PictureFace;

struct GlyphSprite {
    QImage image;   // Format_Alpha8 coverage for an outline glyph, ARGB32 premultiplied for a colour glyph
    QPoint offset;  // of the image's top left from the whole pixel that holds the pen position
    int strikePpem = 0;  // a colour glyph's decoded strike: the pixels per em it was drawn at
    // No memory was to be had for it: unlike a glyph without ink it is not
    // kept, and a picture that needs it cannot be drawn.
    bool failed = false;
};

// A pen position split into its whole pixel and a quarter-pixel step in x and y.
struct QuantisedPen {
    QPoint whole;
    int quarterX = 0;  // 0..3
    int quarterY = 0;  // 0..3
};
QuantisedPen QuantisePen(QPointF pen);

class ColourStrikeReader;
class FreeTypeFaces;
class SpriteMemory;

class GlyphCache {
public:
    GlyphCache();
    ~GlyphCache();
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;

    // `glyph` of the outline face `face` at `pixelSize`, widened when the face
    // is lighter than bold, rasterised with the calling thread's `faces`; an
    // empty image for a glyph without ink, a failed sprite when memory ran out.
    GlyphSprite Outline(const PictureFace& face, std::uint32_t glyph, int pixelSize, const QuantisedPen& pen,
                        FreeTypeFaces& faces);

    // `glyph` of the colour face `face` scaled to `pixelSize`, for a pen on a
    // whole pixel, read with the calling thread's `strikes`; an empty image
    // when the face has no colour bitmap for it, a failed sprite when memory
    // ran out.
    GlyphSprite Colour(const PictureFace& face, std::uint32_t glyph, int pixelSize, ColourStrikeReader& strikes);

    // The bytes the cache holds: its pictures and its bookkeeping. For the
    // tests that check the cache keeps to its bound; the program never asks.
    std::size_t Bytes() const;

private:
    struct Caches;
    std::unique_ptr<SpriteMemory> memory_;
    std::unique_ptr<Caches> caches_;  // the sprites go before the memory that holds them
};
