#include "service/picture/greeting_painter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <QPainter>
#include <QRect>

#include "service/picture/compositing.h"
#include "service/picture/face_coverage.h"
#include "service/picture/glyph_cache.h"
#include "service/picture/greeting_design.h"
#include "service/picture/line_patches.h"
#include "service/picture/picture_not_drawn.h"
#include "service/picture/segmented_jpeg.h"
#include "service/picture/text_fit.h"
#include "service/picture/text_layout.h"

namespace {

constexpr int kJpegQuality = 90;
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
              const std::vector<PlacedGlyph>& glyphs)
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
            GlyphSprite sprite = ColourGlyph(*glyph.face, glyph.glyph, line.pixelSize);
            if (sprite.failed) throw PictureNotDrawn("no memory for a colour glyph");
            const QPoint whole(static_cast<int>(std::lround(pen.x())), static_cast<int>(std::lround(pen.y())));
            if (!sprite.image.isNull()) colours.push_back({sprite, whole + sprite.offset});
            continue;
        }
        const QuantisedPen quantised = QuantisePen(pen);
        GlyphSprite sprite = OutlineGlyph(*glyph.face, glyph.glyph, line.pixelSize, quantised);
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

// What laying a request's text changed on the backdrop: the areas drawn anew,
// and the lines laid from their patches.
struct ChangedAreas {
    std::vector<QRect> drawn;
    std::vector<LinePatch*> laid;

    std::vector<QRect> All() const
    {
        std::vector<QRect> all = drawn;
        for (const LinePatch* patch : laid) all.push_back(patch->area);
        return all;
    }
};

// Lines at the picture's scale: their sizes and `gapBefore` already scaled.
ChangedAreas DrawLines(QImage& image, const GreetingDesign& design, int scale, const TextLayout& layout,
                       const std::vector<TextLine>& lines, qreal gapBefore, std::size_t gapIndex)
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
        if (LinePatch* patch = line.repeats ? FindLinePatch(patchKey) : nullptr;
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
        const QRect area = LayLine(image, design, scale, line, baseline, layout.Glyphs(line.text, px));
        if (line.repeats && !area.isEmpty() && !overlapsEarlierLines(area)) KeepLinePatch(patchKey, image, area);
        changed.drawn.push_back(area);
        top += px * kLineHeight;
    }
    return changed;
}

// The name is fitted at scale 1 and drawn at `scale`, so that every scale has
// the same lines, broken at the same places.
ChangedAreas DrawText(QImage& image, const GreetingDesign& design, const FaceCoverage& faces, const QString& name,
                      int scale)
{
    const TextLayout layout(faces);
    if (name.isEmpty()) {
        return DrawLines(image, design, scale, layout,
                         {TextLine{design.sentence, design.soloSentencePx * scale, design.nameColor}}, 0, 0);
    }
    FitLimits limits;
    limits.width = design.textBox.width();
    const TextFit fit = FitName(name, kSeparator, limits, layout);
    // The sentence follows the name's size so that the name stays the larger.
    const int sentencePx = std::clamp(static_cast<int>(std::lround(fit.pixelSize * 0.62)), 30, design.sentencePx);

    std::vector<TextLine> lines;
    for (const QString& text : fit.lines) lines.push_back(TextLine{text, fit.pixelSize * scale, design.nameColor});
    lines.push_back(TextLine{design.sentence, sentencePx * scale, design.sentenceColor, true});
    return DrawLines(image, design, scale, layout, lines, sentencePx * 0.25 * scale, lines.size() - 1);
}

int DesignIndex(int templateId)
{
    return templateId >= 1 && templateId <= kTemplateCount ? templateId - 1 : 0;
}

// `make(templateId)` for each greeting, in the table's order.
template <typename T, typename Make>
std::array<T, kTemplateCount> PerGreeting(const Make& make)
{
    return [&]<std::size_t... index>(std::index_sequence<index...>) {
        return std::array<T, kTemplateCount>{make(static_cast<int>(index) + 1)...};
    }(std::make_index_sequence<kTemplateCount>{});
}

int ScaleIndex(int scale)
{
    return scale == kLargestPictureScale ? 1 : 0;
}

// Each design's backdrop at `scale`: painted by the design's own code through a
// scaled painter, so that a larger one has finer edges, not enlarged pixels.
std::array<QImage, kTemplateCount> PaintBackdrops(int scale)
{
    return PerGreeting<QImage>([scale](int id) {
        QImage image(kPictureWidth * scale, kPictureHeight * scale, QImage::Format_RGB32);
        if (image.isNull()) throw PictureNotDrawn("no memory for a backdrop");
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        DesignFor(id).paintBackdrop(painter);
        painter.end();
        return image;
    });
}

// The backdrop of a design never changes, so each is painted once and shared;
// the larger ones only once one is asked for.
const QImage& BackdropFor(int templateId, int scale)
{
    const auto design = static_cast<std::size_t>(DesignIndex(templateId));
    if (ScaleIndex(scale) == 0) {
        static const std::array<QImage, kTemplateCount> backdrops = PaintBackdrops(1);
        return backdrops[design];
    }
    static const std::array<QImage, kTemplateCount> larger = PaintBackdrops(kLargestPictureScale);
    return larger[design];
}

}  // namespace

namespace {

// Scripts whose letters join or reorder only through a face's OpenType tables
// for them. The designs' faces have none for these scripts (DejaVu's N'Ko
// aside), so what glyphs they have would be drawn wrongly joined: their letters
// are left out like any uncovered one.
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

GlyphKind DrawnGlyphKind(char32_t code)
{
    // The first design's faces are in every design's list.
    const FaceCoverage& faces = FacesOf(1);
    const int face = faces.FaceFor(code);
    if (face < 0) return GlyphKind::kOutline;
    const PictureFace& drawing = faces.Faces()[static_cast<std::size_t>(face)];
    return drawing.colour            ? GlyphKind::kColour
           : drawing.lighterThanBold ? GlyphKind::kWidenedOutline
                                     : GlyphKind::kOutline;
}

namespace {

// The text of a request laid onto `image`, which holds the design's backdrop;
// answers the areas it changed.
ChangedAreas DrawRequestText(QImage& image, const PictureRequest& request)
{
    return DrawText(image, DesignFor(request.templateId), FacesOf(request.templateId), DrawableName(request.name),
                    ScaleIndex(request.scale) == 0 ? 1 : kLargestPictureScale);
}

// A thread's own copy of a design's backdrop at one scale to draw on: after each
// picture is encoded, only the areas under its text are put back from the
// backdrop. This spares copying the whole 866 KB (at scale 2, 3.5 MB) backdrop
// for every picture.
class ScratchCanvas {
public:
    ScratchCanvas(int templateId, int scale) : templateId_(templateId), scale_(scale) {}

    // Draws the request's text, hands the picture and its changed areas to
    // `use`, then puts the backdrop back under them. Should drawing or `use`
    // throw, the next picture starts from a fresh copy.
    template <typename Use>
    auto Draw(const PictureRequest& request, Use&& use)
    {
        if (dirty_) {
            image_ = BackdropFor(templateId_, scale_).copy();
            if (image_.isNull()) throw PictureNotDrawn("no memory for a canvas");
        }
        dirty_ = true;
        const ChangedAreas changed = DrawRequestText(image_, request);
        auto result = use(std::as_const(image_), changed);
        Restore(changed.All());
        dirty_ = false;
        return result;
    }

private:
    void Restore(const std::vector<QRect>& changed)
    {
        const QImage& backdrop = BackdropFor(templateId_, scale_);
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
    int scale_;
    QImage image_;       // never shared, so writing to it never copies it
    bool dirty_ = true;  // not the bare backdrop (or not made yet)
};

// Each design's backdrop at `scale` coded once: only the blocks under the text
// are coded anew. Its Huffman tables are made for a few names of different
// lengths and scripts drawn on it, which stand for the rest.
std::array<SegmentedJpeg, kTemplateCount> EncodedBackdrops(int scale)
{
    return PerGreeting<SegmentedJpeg>([scale](int id) {
        std::vector<QImage> samples;
        for (const char* name : {"", "陈静", "司马相如", "Zoë Smith", "林黛玉😊", "🌷🍀🎂"}) {
            samples.push_back(PaintGreeting(PictureRequest{id, name, scale}));
        }
        return SegmentedJpeg(BackdropFor(id, scale), kJpegQuality, samples);
    });
}

std::array<ScratchCanvas, kTemplateCount> CanvasesAt(int scale)
{
    return PerGreeting<ScratchCanvas>([scale](int id) { return ScratchCanvas(id, scale); });
}

// The request drawn on `canvas` and encoded against `backdrop`, both of its
// design and scale.
ByteSet DrawOn(ScratchCanvas& canvas, const SegmentedJpeg& backdrop, const PictureRequest& request)
{
    return canvas.Draw(request, [&](const QImage& image, const ChangedAreas& changed) {
        // A line laid from its patch (the sentence) brings its MCUs coded once
        // on the bare backdrop of its scale: only those that the name reaches
        // are coded again. This spares coding the sentence for every picture.
        std::vector<QRect> encode = changed.drawn;
        std::vector<const SegmentedJpeg::EncodedArea*> known;
        for (LinePatch* patch : changed.laid) {
            if (!patch->encoded) {
                QImage bare = BackdropFor(request.templateId, request.scale).copy();
                if (bare.isNull()) throw PictureNotDrawn("no memory for a canvas");
                LayLinePatch(bare, *patch);
                KeepLinePatchEncoding(*patch, backdrop.EncodeArea(bare, patch->area));
            }
            if (patch->encoded) {
                known.push_back(&*patch->encoded);
            } else {
                encode.push_back(patch->area);
            }
        }
        return backdrop.Encode(image, encode, known);
    });
}

}  // namespace

QImage PaintGreeting(const PictureRequest& request)
{
    QImage image = BackdropFor(request.templateId, request.scale).copy();
    if (image.isNull()) throw PictureNotDrawn("no memory for a picture");
    DrawRequestText(image, request);
    return image;
}

ByteSet DrawGreeting(const PictureRequest& request)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "Format_RGB32 is B, G, R, X in memory only on little-endian machines");
    const auto index = static_cast<std::size_t>(DesignIndex(request.templateId));
    // The larger backdrops are encoded, and a thread's larger canvases made,
    // only once a scale-2 picture is asked for.
    if (ScaleIndex(request.scale) == 0) {
        static const auto backdrops = EncodedBackdrops(1);
        thread_local auto canvases = CanvasesAt(1);
        return DrawOn(canvases[index], backdrops[index], request);
    }
    static const auto larger = EncodedBackdrops(kLargestPictureScale);
    thread_local auto largerCanvases = CanvasesAt(kLargestPictureScale);
    return DrawOn(largerCanvases[index], larger[index], request);
}
