// Glyphs rasterised once and then reused: outline glyphs as coverage masks,
// colour glyphs (emoji) as premultiplied pictures already scaled to their size.
// A glyph is kept per face, glyph, pixel size and quarter-pixel pen position, so
// a name's cost grows with the glyphs it has, not with how often they repeat.
//
// Each drawing thread keeps its own cache (no lock on the way), bounded in
// bytes; when a cache is full it is emptied and starts again. What a cache holds
// is a pure function of its key, so pictures never depend on what was drawn
// before or on which thread draws them.
#pragma once

#include <cstdint>

#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPoint>
#include <QPointF>
#include <QRawFont>

struct PictureFace;

struct GlyphSprite {
    QImage image;   // Format_Alpha8 coverage for an outline glyph, ARGB32 premultiplied for a colour glyph
    QPoint offset;  // of the image's top left from the whole pixel that holds the pen position
};

// A pen position split into its whole pixel and a quarter-pixel step in x and y.
struct QuantisedPen {
    QPoint whole;
    int quarterX = 0;  // 0..3
    int quarterY = 0;  // 0..3
};
QuantisedPen QuantisePen(QPointF pen);

// Identifies an outline face across threads and runs, from its own tables.
std::uint64_t FaceIdentity(const QRawFont& font);

// Whether a face draws colour bitmaps (emoji): such a face has a bitmap
// location table. (Not told by the family name: Qt 6.4 crashes when asked for
// that of a face it found by its own fallback search.)
bool IsColourFace(const QRawFont& face);

// Whether a face is lighter than the bold that `font` asks for: the CJK
// extension faces come in one weight only, and their characters would look thin
// beside their bold neighbours. Told by the face's own weight class.
bool IsLighterThanBold(const QRawFont& face, const QFont& font);

// `glyph` of `font` (at the font's pixel size), widened when `embolden` is set;
// an empty image for a glyph without ink.
GlyphSprite OutlineGlyph(const QRawFont& font, std::uint64_t faceId, quint32 glyph, bool embolden,
                         const QuantisedPen& pen);

// An outline glyph from its path in units of the type size (laid out once at
// another size), drawn at `pixelSize`; kept apart from OutlineGlyph's, whose
// paths come from the face at the size itself.
GlyphSprite ScaledOutlineGlyph(std::uint64_t faceId, quint32 glyph, const QPainterPath& emPath, qreal pixelSize,
                               bool embolden, const QuantisedPen& pen);

// A glyph of a colour face scaled to `pixelSize`; an empty image when the face
// has no colour bitmap for it.
GlyphSprite ColourGlyphSprite(const PictureFace& face, quint32 glyph, qreal pixelSize, const QuantisedPen& pen);

// Bytes held by the calling thread's cache, for tests and benchmarks.
std::size_t GlyphCacheBytes();
