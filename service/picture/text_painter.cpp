#include "service/picture/text_painter.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "service/picture/compositing.h"
#include "service/picture/drawing_kit.h"
#include "service/picture/design_faces.h"
#include "service/picture/glyph_cache.h"
#include "service/picture/greeting_design.h"
#include "service/picture/picture_not_drawn.h"
#include "service/picture/text_fit.h"
#include "service/picture/text_layout.h"

namespace {

constexpr qreal kLineHeight = 1.22;   // line pitch, in font pixels
constexpr qreal kBaseline = 0.96;     // from the top of a line to its baseline
const QString kSeparator = QStringLiteral("，");

// A line as drawn: its size is the fitted one times the picture's scale.
struct TextLine {
    QString text;
    int pixelSize = 0;
    QColor colour;
    bool repeats = false;  // the same in many pictures: kept as a patch once drawn
};

// Lays a line's glyphs onto the picture from the glyph cache: the outline
// glyphs' shadow and fill, each once over the whole line, then the colour glyphs.
// Answers the part of the picture it changed.
QRect LayLine(QImage& image, const GreetingDesign& design, int scale, const TextLine& line, const QPointF& baseline,
              const std::vector<PlacedGlyph>& glyphs, GlyphCache& cache, DrawingKit& kit)
{
    struct Placed {
        GlyphSprite sprite;
        QPoint at;
    };
    std::vector<Placed> outlines;
    std::vector<Placed> colours;
    QRect outlineArea;
    for (const PlacedGlyph& glyph : glyphs) {
        const QPointF pen = baseline + glyph.pen;
        if (glyph.face->colour) {
            GlyphSprite sprite = cache.Colour(*glyph.face, glyph.glyph, line.pixelSize, kit.strikes);
            if (sprite.failed) throw PictureNotDrawn("no memory for a colour glyph");
            const QPoint whole(static_cast<int>(std::lround(pen.x())), static_cast<int>(std::lround(pen.y())));
            if (!sprite.image.isNull()) colours.push_back({sprite, whole + sprite.offset});
            continue;
        }
        const QuantisedPen quantised = QuantisePen(pen);
        GlyphSprite sprite = cache.Outline(*glyph.face, glyph.glyph, line.pixelSize, quantised, kit.freetype);
        if (sprite.failed) throw PictureNotDrawn("no memory for a glyph");
        if (sprite.image.isNull()) continue;
        const QPoint at = quantised.whole + sprite.offset;
        outlineArea |= QRect(at, sprite.image.size());
        outlines.push_back({std::move(sprite), at});
    }
    QRect changed;
    if (!outlines.empty()) {
        CoverageMask coverage(outlineArea);
        for (const Placed& placed : outlines) coverage.Add(placed.sprite.image, placed.at);
        changed |= FillCoverage(image, coverage, (design.shadowOffset * scale).toPoint(), design.shadowColor);
        changed |= FillCoverage(image, coverage, QPoint(0, 0), line.colour);
    }
    for (const Placed& placed : colours) changed |= LayPremultiplied(image, placed.sprite.image, placed.at);
    return changed;
}

// Lines at the picture's scale: their sizes and `gapBefore` already scaled.
ChangedAreas DrawLines(QImage& image, const GreetingDesign& design, int scale, const TextLayout& layout,
                       const std::vector<TextLine>& lines, qreal gapBefore, std::size_t gapIndex, GlyphCache& cache,
                       DrawingKit& kit, LinePatches* patches)
{
    const QPointF centre = design.textBox.center() * scale;
    qreal height = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        height += lines[i].pixelSize * kLineHeight + (i == gapIndex ? gapBefore : 0);
    }
    qreal top = centre.y() - height / 2;
    ChangedAreas changed;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const TextLine& line = lines[i];
        if (i == gapIndex) top += gapBefore;
        const int px = line.pixelSize;
        // A patch holds the line over the bare backdrop: only where no line before it reached.
        const LinePatchKey patchKey{&design, scale, px, top};
        const auto overlapsEarlierLines = [&changed](const QRect& area) {
            const auto intersects = [&area](const QRect& earlier) { return earlier.intersects(area); };
            return std::any_of(changed.drawn.begin(), changed.drawn.end(), intersects) ||
                   std::any_of(changed.laid.begin(), changed.laid.end(),
                               [&](const LinePatch* patch) { return intersects(patch->area); });
        };
        const bool repeats = line.repeats && patches != nullptr;
        if (LinePatch* patch = repeats ? patches->Find(patchKey) : nullptr;
            patch != nullptr && !overlapsEarlierLines(patch->area)) {
            LayLinePatch(image, *patch);
            changed.laid.push_back(patch);
            top += px * kLineHeight;
            continue;
        }
        qreal width = layout.Width(line.text, px);
        // A full-width comma draws in the left half of its box; centring on the
        // ink instead of the box keeps the name in the middle. (Right to left,
        // the comma's empty half faces the name.)
        if (line.text.endsWith(kSeparator) && !layout.RightToLeft(line.text)) width -= layout.Width(kSeparator, px) / 2;
        const QPointF baseline(centre.x() - width / 2, top + px * kBaseline);

        // Text goes through our own glyph cache and compositing, so the same
        // request always gives the same bytes, on every thread.
        const QRect area = LayLine(image, design, scale, line, baseline, layout.Glyphs(line.text, px), cache, kit);
        if (repeats && !area.isEmpty() && !overlapsEarlierLines(area)) patches->Keep(patchKey, image, area);
        changed.drawn.push_back(area);
        top += px * kLineHeight;
    }
    return changed;
}

}  // namespace

std::vector<QRect> ChangedAreas::All() const
{
    std::vector<QRect> all = drawn;
    for (const LinePatch* patch : laid) all.push_back(patch->area);
    return all;
}

// The name is fitted at scale 1 and drawn at `scale`, so that every scale has
// the same lines, broken at the same places.
ChangedAreas DrawGreetingText(QImage& image, const GreetingDesign& design, const DesignFaces& faces,
                              const QString& name, int scale, GlyphCache& cache, DrawingKit& kit,
                              LinePatches* patches)
{
    const TextLayout layout(faces, kit.shaping, kit.boundaries);
    if (name.isEmpty()) {
        return DrawLines(image, design, scale, layout,
                         {TextLine{design.sentence, design.soloSentencePx * scale, design.nameColor}}, 0, 0, cache,
                         kit, patches);
    }
    FitLimits limits;
    limits.width = design.textBox.width();
    const TextFit fit = FitName(name, kSeparator, limits, layout);
    // The sentence follows the name's size so that the name stays the larger.
    const int sentencePx = std::clamp(static_cast<int>(std::lround(fit.pixelSize * 0.62)), 30, design.sentencePx);

    std::vector<TextLine> lines;
    for (const QString& text : fit.lines) lines.push_back(TextLine{text, fit.pixelSize * scale, design.nameColor});
    lines.push_back(TextLine{design.sentence, sentencePx * scale, design.sentenceColor, true});
    return DrawLines(image, design, scale, layout, lines, sentencePx * 0.25 * scale, lines.size() - 1, cache, kit,
                     patches);
}
