#include "service/picture/greeting_painter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include "service/picture/cluster_text_measure.h"
#include "service/picture/compositing.h"
#include "service/picture/face_coverage.h"
#include "service/picture/glyph_cache.h"
#include "service/picture/greeting_design.h"
#include "service/picture/line_patches.h"
#include "service/picture/segmented_jpeg.h"
#include "service/picture/text_fit.h"
#include "service/picture/text_measure.h"

namespace {

constexpr int kJpegQuality = 90;
constexpr qreal kLineHeight = 1.22;   // line pitch, in font pixels
constexpr qreal kBaseline = 0.96;     // from the top of a line to its baseline
const QString kSeparator = QStringLiteral("，");

QFont BaseFont(const FaceCoverage& faces, QFont::Weight weight)
{
    QFont font;
    // Only installed faces, and DrawableName leaves only characters that one of
    // them has: Qt then finds every glyph in this list and never searches further.
    font.setFamilies(faces.Families());
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

struct TextLine {
    QString text;
    QFont font;
    QColor colour;
    const TextMeasure* measure = nullptr;
    bool repeats = false;  // the same in many pictures: kept as a patch once drawn
};

// The colour face that a run of glyphs comes from, or nothing for an outline
// face; the designs list one colour face.
const PictureFace* ColourFaceOf(const FaceCoverage& faces, const QRawFont& rawFont)
{
    return IsColourFace(rawFont) ? faces.ColourFace() : nullptr;
}

// Lays a line's glyphs onto the picture from the glyph cache: the outline
// glyphs' shadow and fill, each once over the whole line, then the colour glyphs.
// Answers the part of the picture it changed.
QRect LayLine(QImage& image, const GreetingDesign& design, const FaceCoverage& faces, const TextLine& line,
              const QPointF& baseline, const LineGlyphs& glyphs)
{
    struct Placed {
        GlyphSprite sprite;
        QPoint at;
    };
    std::vector<Placed> outlines;
    std::vector<Placed> colours;
    QRect outlineArea;
    const auto placeColour = [&](const PictureFace& face, quint32 glyph, const QPointF& at) {
        const QuantisedPen pen = QuantisePen(at);
        GlyphSprite sprite = ColourGlyphSprite(face, glyph, line.font.pixelSize(), pen);
        if (!sprite.image.isNull()) colours.push_back({sprite, pen.whole + sprite.offset});
    };
    const auto placeOutline = [&](GlyphSprite sprite, const QuantisedPen& pen) {
        if (sprite.image.isNull()) return;
        const QPoint at = pen.whole + sprite.offset;
        outlineArea |= QRect(at, sprite.image.size());
        outlines.push_back({std::move(sprite), at});
    };
    for (const PositionedRun& positioned : glyphs.runs) {
        const QRawFont rawFont = positioned.run.rawFont();
        if (!rawFont.isValid()) continue;  // a run no face could take draws nothing
        const QPointF origin = baseline + positioned.origin;
        const QList<quint32> indexes = positioned.run.glyphIndexes();
        const QList<QPointF> positions = positioned.run.positions();
        if (const PictureFace* colour = ColourFaceOf(faces, rawFont)) {
            for (qsizetype g = 0; g < indexes.size(); ++g) placeColour(*colour, indexes[g], origin + positions[g]);
            continue;
        }
        const std::uint64_t faceId = FaceIdentity(rawFont);
        const bool embolden = IsLighterThanBold(rawFont, line.font);
        for (qsizetype g = 0; g < indexes.size(); ++g) {
            const QuantisedPen pen = QuantisePen(origin + positions[g]);
            placeOutline(OutlineGlyph(rawFont, faceId, indexes[g], embolden, pen), pen);
        }
    }
    for (const PlacedOutlineGlyph& placed : glyphs.outlineGlyphs) {
        const QuantisedPen pen = QuantisePen(baseline + placed.pen);
        placeOutline(ScaledOutlineGlyph(placed.face, placed.glyph, placed.emPath, line.font.pixelSize(), placed.embolden, pen),
                     pen);
    }
    if (const PictureFace* colour = faces.ColourFace()) {
        for (const PlacedColourGlyph& placed : glyphs.colourGlyphs) placeColour(*colour, placed.glyph, baseline + placed.pen);
    }
    QRect changed;
    if (!outlines.empty()) {
        CoverageMask coverage(outlineArea);
        for (const Placed& placed : outlines) coverage.Add(placed.sprite.image, placed.at);
        changed |= FillCoverage(image, coverage, design.shadowOffset.toPoint(), design.shadowColor);
        changed |= FillCoverage(image, coverage, QPoint(0, 0), line.colour);
    }
    for (const Placed& placed : colours) changed |= LayPremultiplied(image, placed.sprite.image, placed.at);
    return changed;
}

std::vector<QRect> DrawLines(QImage& image, const GreetingDesign& design, const FaceCoverage& faces,
                const std::vector<TextLine>& lines, qreal gapBefore, std::size_t gapIndex)
{
    qreal height = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        height += lines[i].font.pixelSize() * kLineHeight + (i == gapIndex ? gapBefore : 0);
    }
    qreal top = design.textBox.center().y() - height / 2;
    std::vector<QRect> changed;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const TextLine& line = lines[i];
        if (i == gapIndex) top += gapBefore;
        const qreal px = line.font.pixelSize();
        // A patch holds the line over the bare backdrop: only where no line before it reached.
        const LinePatchKey patchKey{&design, line.font.pixelSize(), top};
        const auto overlapsEarlierLines = [&changed](const QRect& area) {
            return std::any_of(changed.begin(), changed.end(), [&area](const QRect& earlier) { return earlier.intersects(area); });
        };
        if (const LinePatch* patch = line.repeats ? FindLinePatch(patchKey) : nullptr;
            patch != nullptr && !overlapsEarlierLines(patch->area)) {
            LayLinePatch(image, *patch);
            changed.push_back(patch->area);
            top += px * kLineHeight;
            continue;
        }
        qreal width = line.measure->Width(line.text, line.font);
        // A full-width comma draws in the left half of its box; centring on the
        // ink instead of the box keeps the name in the middle.
        if (line.text.endsWith(kSeparator)) width -= line.measure->Width(kSeparator, line.font) / 2;
        const QPointF baseline(design.textBox.center().x() - width / 2, top + px * kBaseline);

        // Text goes through our own glyph cache, not drawText: Qt's glyph cache
        // draws a glyph differently the first time and later, per thread, and
        // the same request must always give the same bytes.
        const QRect area = LayLine(image, design, faces, line, baseline, line.measure->Glyphs(line.text, line.font));
        if (line.repeats && !area.isEmpty() && !overlapsEarlierLines(area)) KeepLinePatch(patchKey, image, area);
        changed.push_back(area);
        top += px * kLineHeight;
    }
    return changed;
}

std::vector<QRect> DrawText(QImage& image, const GreetingDesign& design, const FaceCoverage& faces, const QString& name)
{
    static const QtTextMeasure qtMeasure;
    const QFont bold = BaseFont(faces, QFont::Bold);
    QFont sentenceFont = bold;
    if (name.isEmpty()) {
        sentenceFont.setPixelSize(design.soloSentencePx);
        return DrawLines(image, design, faces, {TextLine{design.sentence, sentenceFont, design.nameColor, &qtMeasure}},
                         0, 0);
    }

    // Names with emoji are measured cluster by cluster; others wholly by Qt.
    std::optional<ClusterTextMeasure> clusters;
    if (HasColourGlyphs(name, faces)) clusters.emplace(faces, bold);
    const TextMeasure& measure = clusters ? static_cast<const TextMeasure&>(*clusters) : qtMeasure;

    FitLimits limits;
    limits.width = design.textBox.width();
    const TextFit fit = FitName(name, kSeparator, bold, limits, measure);
    // The sentence follows the name's size so that the name stays the larger.
    const int namePx = fit.font.pixelSize();
    sentenceFont.setPixelSize(std::clamp(static_cast<int>(std::lround(namePx * 0.62)), 30, design.sentencePx));

    std::vector<TextLine> lines;
    for (const QString& text : fit.lines) lines.push_back(TextLine{text, fit.font, design.nameColor, &measure});
    lines.push_back(TextLine{design.sentence, sentenceFont, design.sentenceColor, &qtMeasure, true});
    return DrawLines(image, design, faces, lines, sentenceFont.pixelSize() * 0.25, lines.size() - 1);
}

int DesignIndex(int templateId)
{
    return templateId >= 1 && templateId <= 4 ? templateId - 1 : 0;
}

// The backdrop of a design never changes, so each is painted once and shared.
const QImage& BackdropFor(int templateId)
{
    static const std::array<QImage, 4> backdrops = [] {
        std::array<QImage, 4> painted;
        for (int id = 1; id <= 4; ++id) {
            QImage image(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            DesignFor(id).paintBackdrop(painter);
            painter.end();
            painted[static_cast<std::size_t>(id - 1)] = image;
        }
        return painted;
    }();
    return backdrops[static_cast<std::size_t>(DesignIndex(templateId))];
}

}  // namespace

namespace {

// Scripts that Qt lays out only with a face's OpenType tables for them: it tries
// every face of the list in turn, warning about each one without such tables,
// and then every installed font. The designs' faces have none for these scripts
// (DejaVu's N'Ko aside), so their letters are left out like any uncovered one.
bool NeedsOpenTypeShaping(char32_t code)
{
    const QChar::Script script = QChar::script(code);
    return (script >= QChar::Script_Syriac && script <= QChar::Script_Sinhala) || script == QChar::Script_Khmer ||
           script == QChar::Script_Nko;
}

}  // namespace

QString DrawableName(const std::string& utf8)
{
    const QString name = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    // The first design's faces are in every design's list.
    const FaceCoverage& faces = FacesOf(1);
    QString drawable;
    qsizetype characters = 0;
    for (char32_t code : name.toUcs4()) {
        if (characters == kMaxNameCharacters) break;
        // Every character needs a glyph in some face, combining marks, joiners
        // and variation selectors included: one that no face has would send Qt
        // through every installed font.
        if (!QChar::isSpace(code) && (!faces.Covers(code) || NeedsOpenTypeShaping(code))) continue;
        drawable.append(QString::fromUcs4(&code, 1));
        ++characters;
    }
    return drawable.simplified();  // a left-out character leaves no double space behind
}

namespace {

// The text of a request laid onto `image`, which holds the design's backdrop;
// answers the areas it changed.
std::vector<QRect> DrawRequestText(QImage& image, const PictureRequest& request)
{
    return DrawText(image, DesignFor(request.templateId), FacesOf(request.templateId), DrawableName(request.name));
}

// A thread's own copy of a design's backdrop to draw on: after each picture is
// encoded, only the areas under its text are put back from the backdrop. This
// spares copying the whole 866 KB backdrop for every picture.
class ScratchCanvas {
public:
    explicit ScratchCanvas(int templateId) : templateId_(templateId) {}

    // Draws the request's text, hands the picture and its changed areas to
    // `use`, then puts the backdrop back under them. Should drawing or `use`
    // throw, the next picture starts from a fresh copy.
    template <typename Use>
    auto Draw(const PictureRequest& request, Use&& use)
    {
        if (dirty_) image_ = BackdropFor(templateId_).copy();
        dirty_ = true;
        const std::vector<QRect> changed = DrawRequestText(image_, request);
        auto result = use(std::as_const(image_), changed);
        Restore(changed);
        dirty_ = false;
        return result;
    }

private:
    void Restore(const std::vector<QRect>& changed)
    {
        const QImage& backdrop = BackdropFor(templateId_);
        for (const QRect& rect : changed) {
            const QRect area = rect.intersected(image_.rect());
            if (area.isEmpty()) continue;
            const auto offset = static_cast<std::size_t>(area.left()) * 4;
            const auto bytes = static_cast<std::size_t>(area.width()) * 4;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                std::memcpy(image_.scanLine(y) + offset, backdrop.constScanLine(y) + offset, bytes);
            }
        }
    }

    int templateId_;
    QImage image_;       // never shared, so writing to it never copies it
    bool dirty_ = true;  // not the bare backdrop (or not made yet)
};

}  // namespace

PaintedGreeting PaintGreetingWithChanges(const PictureRequest& request)
{
    PaintedGreeting painted;
    painted.image = BackdropFor(request.templateId);  // laying glyphs on it below makes it a copy
    painted.changed = DrawRequestText(painted.image, request);
    return painted;
}

QImage PaintGreeting(const PictureRequest& request)
{
    return PaintGreetingWithChanges(request).image;
}

ByteSet DrawGreeting(const PictureRequest& request)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "Format_RGB32 is B, G, R, X in memory only on little-endian machines");
    // The backdrops' own encodings, once: only the intervals under the text are encoded anew.
    static const std::array<SegmentedJpeg, 4> backdrops = {
        SegmentedJpeg(BackdropFor(1), kJpegQuality), SegmentedJpeg(BackdropFor(2), kJpegQuality),
        SegmentedJpeg(BackdropFor(3), kJpegQuality), SegmentedJpeg(BackdropFor(4), kJpegQuality)};
    thread_local std::array<ScratchCanvas, 4> canvases = {ScratchCanvas(1), ScratchCanvas(2), ScratchCanvas(3),
                                                          ScratchCanvas(4)};
    const auto index = static_cast<std::size_t>(DesignIndex(request.templateId));
    return canvases[index].Draw(request, [&](const QImage& image, const std::vector<QRect>& changed) {
        return backdrops[index].Encode(image, changed);
    });
}
