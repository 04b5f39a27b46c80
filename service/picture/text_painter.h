// Lays a greeting's name and sentence onto its backdrop: the name fitted into
// the design's text box, the sentence under it, each line's glyphs from the
// glyph cache, and the lines that come back in picture after picture laid
// from the thread's line patches.
#pragma once

#include <vector>

#include <QImage>
#include <QRect>
#include <QString>

class DesignFaces;
class GlyphCache;
class LinePatches;
struct DrawingKit;
struct GreetingDesign;
struct LinePatch;

// What laying a request's text changed on the backdrop: the areas drawn anew,
// and the lines laid from their patches.
struct ChangedAreas {
    std::vector<QRect> drawn;
    std::vector<LinePatch*> laid;

    std::vector<QRect> All() const;
};

// `name` (as drawn: only characters `faces` cover) and the design's sentence
// on `image`, which holds the design's backdrop at `scale`. Lines that come
// back picture after picture are laid from `patches` and kept there; without
// them (a card's backdrop, which differs under the lines) every line is drawn.
// Throws PictureNotDrawn when memory runs out on the way.
ChangedAreas DrawGreetingText(QImage& image, const GreetingDesign& design, const DesignFaces& faces,
                              const QString& name, int scale, GlyphCache& cache, DrawingKit& kit,
                              LinePatches* patches);
