// What fitting a name and drawing it ask of text: how wide it is at a font's
// size, where its lines break, how it is cut short, and the glyphs that draw a
// line. Both ask the same measure, so what is drawn is what was fitted.
#pragma once

#include <cstdint>
#include <vector>

#include <QFont>
#include <QGlyphRun>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <QStringList>

// Glyphs as a layout placed them: the run's positions count from `origin`,
// which counts from where the line's baseline starts.
struct PositionedRun {
    QGlyphRun run;
    QPointF origin;
};

// A glyph of the colour face, placed from where the line's baseline starts.
struct PlacedColourGlyph {
    quint32 glyph = 0;
    QPointF pen;
};

// An outline glyph from its path in units of the type size, placed from where
// the line's baseline starts.
struct PlacedOutlineGlyph {
    std::uint64_t face = 0;  // FaceIdentity of its face
    quint32 glyph = 0;
    QPainterPath emPath;
    bool embolden = false;
    QPointF pen;
};

struct LineGlyphs {
    std::vector<PositionedRun> runs;
    std::vector<PlacedColourGlyph> colourGlyphs;
    std::vector<PlacedOutlineGlyph> outlineGlyphs;
};

class TextMeasure {
public:
    virtual ~TextMeasure() = default;
    virtual qreal Width(const QString& text, const QFont& font) const = 0;
    // Lines no wider than `width`, ideographs broken anywhere, other scripts at
    // word boundaries when they can be; each line trimmed.
    virtual QStringList BreakLines(const QString& text, const QFont& font, qreal width) const = 0;
    // `text` itself when it fits in `room`, else as much of its start as fits with "…".
    virtual QString Elided(const QString& text, const QFont& font, qreal room) const = 0;
    virtual LineGlyphs Glyphs(const QString& line, const QFont& font) const = 0;
};

// Qt's own layout, for text without colour glyphs.
class QtTextMeasure : public TextMeasure {
public:
    qreal Width(const QString& text, const QFont& font) const override;
    QStringList BreakLines(const QString& text, const QFont& font, qreal width) const override;
    QString Elided(const QString& text, const QFont& font, qreal room) const override;
    LineGlyphs Glyphs(const QString& line, const QFont& font) const override;
};
