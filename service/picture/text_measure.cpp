/*
 * QtTextMeasure answers the TextMeasure questions with Qt alone: width and elision come from
 * QFontMetricsF, and line breaks and glyph runs from a new QTextLayout on each call, its cache
 * turned off. Glyphs lays the whole string out as a single line and moves its runs so positions
 * count from the baseline.
 */
#include "service/picture/text_measure.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>

qreal QtTextMeasure::Width(const QString& text, const QFont& font) const
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

QStringList QtTextMeasure::BreakLines(const QString& text, const QFont& font, qreal width) const
{
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks at word boundaries, and inside a word only when that word is wider than the line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(false);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // The trimming drops the spaces a break leaves at a line's edges.
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

QString QtTextMeasure::Elided(const QString& text, const QFont& font, qreal room) const
{
    return QFontMetricsF(font).elidedText(text, Qt::ElideRight, room);
}

LineGlyphs QtTextMeasure::Glyphs(const QString& line, const QFont& font) const
{
    QTextLayout layout(line, font);
    layout.setCacheEnabled(false);
    layout.beginLayout();
    const QTextLine laidOut = layout.createLine();
    layout.endLayout();
    // Glyph positions are given from the top of the line.
    const QPointF origin(0, -laidOut.ascent());
    LineGlyphs glyphs;
    for (const QGlyphRun& run : layout.glyphRuns()) glyphs.runs.push_back({run, origin});
    return glyphs;
}
