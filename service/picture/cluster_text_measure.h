// Text with colour glyphs (emoji), measured and laid out cluster by cluster.
//
// Qt reads a colour glyph's bitmap anew each time it measures one, at every
// size and in every layout, so a name of many emoji cost tens of milliseconds.
// Here each distinct grapheme cluster with a colour glyph is laid out by Qt
// once per thread, at one size, and only scaled from then on; the plain text
// between the clusters still goes to Qt, in pieces that hold no colour glyph.
// The cost of a name then follows its distinct clusters, not their repeats.
#pragma once

#include <vector>

#include <QFont>
#include <QFontMetricsF>
#include <QHash>

#include "service/picture/text_measure.h"

class FaceCoverage;

// Whether some character of `text` is drawn from a colour face: an emoji, or
// a character written to be shown as one (a keycap, or one followed by U+FE0F).
bool HasColourGlyphs(QStringView text, const FaceCoverage& faces);

class ClusterTextMeasure : public TextMeasure {
public:
    // `base` gives the families and weight; each call takes the size of the font it is given.
    ClusterTextMeasure(const FaceCoverage& faces, const QFont& base);

    qreal Width(const QString& text, const QFont& font) const override;
    QStringList BreakLines(const QString& text, const QFont& font, qreal width) const override;
    QString Elided(const QString& text, const QFont& font, qreal room) const override;
    LineGlyphs Glyphs(const QString& line, const QFont& font) const override;

private:
    // A grapheme cluster, or a piece of plain text between two line breaks.
    struct Atom {
        qsizetype start = 0;
        qsizetype length = 0;
        bool colour = false;      // a cluster with a colour glyph
        bool breakAfter = false;  // a line may end after it
        qreal em = 0;             // advance, per pixel of type size
        qreal trimmedEm = 0;      // the same without white space at its end
    };

    // The atoms of `text`, the same at every size: made once for each text.
    const std::vector<Atom>& Atoms(const QString& text) const;
    std::vector<Atom> MakeAtoms(const QString& text) const;
    // Each grapheme cluster of text[start, start + length) with its own advance.
    std::vector<Atom> Graphemes(const QString& text, qsizetype start, qsizetype length) const;
    qreal PlainEm(const QString& text) const;

    const FaceCoverage& faces_;
    QFont reference_;  // `base` at the size clusters are measured in
    QFontMetricsF referenceMetrics_;
    QString fontKey_;
    mutable QHash<QString, qreal> plainEms_;  // for this name only: plain pieces repeat little across names
    mutable QHash<QString, std::vector<Atom>> atoms_;  // for this name: the few texts fitting asks about
};
