// What fitting a name and drawing it ask of text: how wide it is at a type
// size, where its lines break, how it is cut short, and the glyphs that draw a
// line. Fitting and drawing ask the same layout, so what is drawn is what was
// fitted. A text is shaped once (in em) and then measured at any size.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QPointF>
#include <QString>
#include <QStringList>

#include "service/picture/text_boundaries.h"
#include "service/picture/text_shaping.h"

class DesignFaces;
struct PictureFace;

struct PlacedGlyph {
    const PictureFace* face = nullptr;
    std::uint32_t glyph = 0;
    QPointF pen;  // from where the line's baseline starts, in pixels, y downwards
    qreal advance = 0;          // in pixels
    std::uint32_t cluster = 0;  // where its characters start in the line, in UTF-16 units
};

class TextLayout {
public:
    // Shapes in `buffer` and finds boundaries with `boundaries`, which must outlive it.
    TextLayout(const DesignFaces& faces, ShapingBuffer& buffer, TextBoundaries& boundaries)
        : faces_(faces), buffer_(buffer), boundaries_(boundaries)
    {
    }

    qreal Width(const QString& text, int pixelSize) const;
    // Whether the text reads right to left, its end then on the left.
    bool RightToLeft(const QString& text) const { return Shaped(text).rightToLeft; }
    // Lines no wider than `width` where Unicode's line breaking allows a break
    // (between ideographs, after spaces), inside a word only when it is wider
    // than a line by itself; each line trimmed.
    QStringList BreakLines(const QString& text, int pixelSize, qreal width) const;
    // `text` itself when it fits in `room`, else as much of its start as fits with "…".
    QString Elided(const QString& text, int pixelSize, qreal room) const;
    // The glyphs of one line, left to right as drawn.
    std::vector<PlacedGlyph> Glyphs(const QString& line, int pixelSize) const;

private:
    struct Kept {
        QString text;
        ShapedText shaped;
        bool bounded = false;              // the boundaries below are found
        std::vector<qsizetype> graphemes;  // after each grapheme cluster
        std::vector<qsizetype> breaks;     // where a line may break, between clusters
    };
    // Shared, so that a caller holds on to one while measuring others pushes
    // it out of the kept ones.
    std::shared_ptr<Kept> Find(const QString& text) const;
    std::shared_ptr<const Kept> FindBounded(const QString& text) const;
    const ShapedText& Shaped(const QString& text) const { return Find(text)->shaped; }

    const DesignFaces& faces_;
    ShapingBuffer& buffer_;
    TextBoundaries& boundaries_;
    // The last few texts shaped, and where they may break: fitting measures
    // and breaks the same text at many sizes.
    mutable std::vector<std::shared_ptr<Kept>> kept_;
};
