#include "service/picture/text_layout.h"

#include <algorithm>
#include <iterator>

#include "service/picture/design_faces.h"

namespace {

constexpr std::size_t kShapedKept = 16;

std::u16string_view Utf16Of(const QString& text)
{
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

std::vector<qsizetype> AsPositions(const std::vector<std::size_t>& found)
{
    return {found.begin(), found.end()};
}

}  // namespace

std::shared_ptr<TextLayout::Kept> TextLayout::Find(const QString& text) const
{
    for (const std::shared_ptr<Kept>& kept : kept_) {
        if (kept->text == text) return kept;
    }
    if (kept_.size() == kShapedKept) kept_.erase(kept_.begin());
    kept_.push_back(std::make_shared<Kept>(Kept{text, ShapeText(text, faces_, buffer_), false, {}, {}}));
    return kept_.back();
}

std::shared_ptr<const TextLayout::Kept> TextLayout::FindBounded(const QString& text) const
{
    std::shared_ptr<Kept> kept = Find(text);
    if (!kept->bounded) {
        kept->graphemes = AsPositions(boundaries_.GraphemeEnds(Utf16Of(text)));
        // Never inside a cluster: a mark after a space may start a line by the
        // line breaking rules, but alone it would be drawn on a dotted circle.
        std::ranges::set_intersection(AsPositions(boundaries_.LineBreakOpportunities(Utf16Of(text))), kept->graphemes,
                                      std::back_inserter(kept->breaks));
        kept->bounded = true;
    }
    return kept;
}

qreal TextLayout::Width(const QString& text, int pixelSize) const
{
    return Shaped(text).Width() * pixelSize;
}

QStringList TextLayout::BreakLines(const QString& text, int pixelSize, qreal width) const
{
    // Widths come from the whole text's shaping, checked against the line's own
    // where it differs (a cluster at a line's edge may shape otherwise alone).
    // Held: measuring a line on its own below may push the text out of the kept ones.
    const std::shared_ptr<const Kept> whole = FindBounded(text);
    const std::vector<float>& before = whole->shaped.advanceBefore;
    const std::vector<bool>& unsafe = whole->shaped.unsafeToBreak;
    const std::vector<qsizetype>& graphemes = whole->graphemes;
    const std::vector<qsizetype>& breaks = whole->breaks;
    const qreal room = width / pixelSize;
    const auto lineOf = [&text](qsizetype from, qsizetype to) {
        while (to > from && text[to - 1].isSpace()) --to;
        return text.mid(from, to - from);
    };
    // The width of text[from, to) without the spaces it ends in.
    const auto trimmedWidth = [&](qsizetype from, qsizetype to) {
        while (to > from && text[to - 1].isSpace()) --to;
        return static_cast<qreal>(before[static_cast<std::size_t>(to)] - before[static_cast<std::size_t>(from)]);
    };
    // The last boundary after `from` whose line fits, or 0 for none.
    const auto lastFitting = [&](const std::vector<qsizetype>& boundaries, qsizetype from) {
        const auto first = std::upper_bound(boundaries.begin(), boundaries.end(), from);
        auto end = first;
        while (end != boundaries.end() && trimmedWidth(from, *end) <= room) ++end;
        const auto shapesAlike = [&](qsizetype to) {
            return !unsafe[static_cast<std::size_t>(from)] && !unsafe[static_cast<std::size_t>(to)];
        };
        while (end != first && !shapesAlike(*(end - 1)) && Shaped(lineOf(from, *(end - 1))).Width() > room) --end;
        return end == first ? qsizetype{0} : *(end - 1);
    };
    // Spaces that start a line go, but not one that carries a mark.
    const auto skipSpaces = [&](qsizetype at) {
        while (at < text.size() && text[at].isSpace() && std::binary_search(graphemes.begin(), graphemes.end(), at + 1)) {
            ++at;
        }
        return at;
    };
    QStringList lines;
    qsizetype from = skipSpaces(0);
    while (from < text.size()) {
        qsizetype to = lastFitting(breaks, from);
        if (to == 0) to = lastFitting(graphemes, from);  // a word wider than the line
        if (to == 0) {                                   // not even one character fits: it goes alone
            to = *std::upper_bound(graphemes.begin(), graphemes.end(), from);
        }
        lines.append(lineOf(from, to));
        from = skipSpaces(to);
    }
    return lines;
}

QString TextLayout::Elided(const QString& text, int pixelSize, qreal room) const
{
    if (Width(text, pixelSize) <= room) return text;
    const QString ellipsis = QStringLiteral("…");
    const qreal left = room / pixelSize - Shaped(ellipsis).Width();
    const std::shared_ptr<const Kept> whole = FindBounded(text);
    const std::vector<float>& before = whole->shaped.advanceBefore;
    qsizetype kept = 0;
    for (const qsizetype at : whole->graphemes) {
        if (before[static_cast<std::size_t>(at)] > left) break;
        kept = at;
    }
    return text.left(kept).trimmed() + ellipsis;
}

std::vector<PlacedGlyph> TextLayout::Glyphs(const QString& line, int pixelSize) const
{
    const ShapedText& shaped = Shaped(line);
    std::vector<PlacedGlyph> placed;
    float pen = 0;
    for (const ShapedRun* run : VisualOrder(shaped)) {
        const PictureFace* face = &faces_.Faces()[run->face];
        for (const ShapedGlyph& glyph : run->glyphs) {
            placed.push_back(PlacedGlyph{face, glyph.glyph,
                                         QPointF(static_cast<qreal>(pen + glyph.xOffset) * pixelSize,
                                                 -static_cast<qreal>(glyph.yOffset) * pixelSize),
                                         static_cast<qreal>(glyph.advance) * pixelSize, glyph.cluster});
            pen += glyph.advance;
        }
    }
    return placed;
}
