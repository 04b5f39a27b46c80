#include "service/picture/renderer.h"

#include <utility>
#include <vector>

#include <QPainter>

#include "service/picture/card_layout.h"
#include "service/picture/drawing_kit.h"
#include "service/picture/jpeg_picture_encoder.h"
#include "service/picture/picture_not_drawn.h"
#include "service/picture/text_painter.h"

namespace {

constexpr int kJpegQuality = 90;

// The designs follow the greetings' rows; an id that names none draws the first.
int DesignIndex(int templateId)
{
    for (std::size_t row = 0; row < kGreetings.size(); ++row) {
        if (kGreetings[row].id == templateId) return static_cast<int>(row);
    }
    return 0;
}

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

// A design's backdrop at `scale`: painted by the design's own code through a
// scaled painter, so that a larger one has finer edges, not enlarged pixels.
QImage PaintBackdrop(const GreetingDesign& design, int scale)
{
    QImage image(kPictureWidth * scale, kPictureHeight * scale, QImage::Format_RGB32);
    if (image.isNull()) throw PictureNotDrawn("no memory for a backdrop");
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    design.paintBackdrop(painter, kPictureArea);
    painter.end();
    return image;
}

}  // namespace

Renderer::Renderer() : designs_(MakeGreetingDesigns())
{
    UseEncoder(PictureFormat::kJpeg, std::make_unique<JpegPictureEncoder>(kJpegQuality));
    for (std::size_t i = 0; i < designs_.size(); ++i) {
        faces_[i] = std::make_unique<DesignFaces>(designs_[i].families, faceFiles_);
    }
}

Renderer::~Renderer() = default;

const GreetingDesign& Renderer::Design(int templateId) const
{
    return designs_[static_cast<std::size_t>(DesignIndex(templateId))];
}

const DesignFaces& Renderer::Faces(int templateId) const
{
    return *faces_[static_cast<std::size_t>(DesignIndex(templateId))];
}

// Painted once for all pictures of the scale, when the first is asked for.
// Should that fail, the next picture tries again.
const QImage& Renderer::Backdrop(int templateId, int scale)
{
    AtScale& at = Scale(scale);
    std::call_once(at.painting, [&] {
        std::array<QImage, kTemplateCount> painted;
        for (std::size_t i = 0; i < designs_.size(); ++i) painted[i] = PaintBackdrop(designs_[i], scale);
        at.backdrops = std::move(painted);
    });
    return at.backdrops[static_cast<std::size_t>(DesignIndex(templateId))];
}

void Renderer::UseEncoder(PictureFormat format, std::unique_ptr<PictureEncoder> encoder)
{
    encoders_[static_cast<std::size_t>(format)] = std::move(encoder);
}

PictureEncoder& Renderer::EncoderOf(PictureFormat format) const
{
    PictureEncoder* encoder = encoders_[static_cast<std::size_t>(format)].get();
    if (encoder == nullptr) throw PictureNotDrawn("no encoder for the format asked for");
    return *encoder;
}

// The one piece of thread-local state in the drawing: each thread's kit, made
// for the renderer it last drew for.
DrawingKit& Renderer::ThreadKit()
{
    struct Slot {
        std::weak_ptr<const int> renderer;
        std::unique_ptr<DrawingKit> kit;
    };
    thread_local Slot slot;
    const bool mine = !slot.renderer.owner_before(identity_) && !identity_.owner_before(slot.renderer);
    if (!mine || !slot.kit) {
        slot.kit = std::make_unique<DrawingKit>();
        slot.renderer = identity_;
    }
    return *slot.kit;
}

QImage Renderer::Paint(const PictureRequest& request)
{
    if (request.card) return PaintCard(request.templateId, DrawableName(request.name));
    const int scale = request.scale == kLargestPictureScale ? kLargestPictureScale : 1;
    QImage image = Backdrop(request.templateId, scale).copy();
    if (image.isNull()) throw PictureNotDrawn("no memory for a picture");
    DrawingKit& kit = ThreadKit();
    DrawGreetingText(image, Design(request.templateId), Faces(request.templateId), DrawableName(request.name), scale,
                     glyphs_, kit, &kit.patches);
    return image;
}

// The text is laid as on the scale-2 picture, on the picture's part of the
// card's canvas; the card's backdrop differs from the picture's under it, so
// no line patch serves. Cards are few (link previews): their backdrops are
// painted for each, about 3 ms, rather than kept, 19 MB for the four designs.
QImage Renderer::PaintCard(int templateId, const QString& name)
{
    QImage canvas = PaintCardBackdrop(Design(templateId));
    QImage picture = PictureAreaOf(canvas);
    DrawGreetingText(picture, Design(templateId), Faces(templateId), name, kCardCanvasScale, glyphs_, ThreadKit(),
                     nullptr);
    return ShrinkToCard(canvas);
}

ByteSet Renderer::Render(const PictureRequest& request)
{
    return RenderDrawable(request, DrawableName(request.name));
}

ByteSet Renderer::Make(const PictureRequest& drawn)
{
    return RenderDrawable(drawn, QString::fromUtf8(drawn.name.data(), static_cast<qsizetype>(drawn.name.size())));
}

ByteSet Renderer::RenderDrawable(const PictureRequest& request, const QString& name)
{
    PictureEncoder& encoder = EncoderOf(request.format);
    const int row = DesignIndex(request.templateId);
    if (request.card) {
        const QImage card = PaintCard(request.templateId, name);
        return encoder.Encode(DrawnCanvas{card, row}, ThreadKit());
    }
    const int scale = request.scale == kLargestPictureScale ? kLargestPictureScale : 1;
    const int id = kGreetings[static_cast<std::size_t>(row)].id;
    // The larger backdrops are painted (and coded) only once a scale-2 picture is asked for.
    const QImage& backdrop = Backdrop(id, scale);
    encoder.Prepare(DesignSamples{row, scale, backdrop,
                                  [this, id, scale](const char* sample) { return Paint(PictureRequest{id, sample, scale}); }});
    DrawingKit& kit = ThreadKit();
    ScratchCanvas& canvas = kit.canvases[{id, scale}];
    QImage& image = canvas.Bare(backdrop);
    const ChangedAreas changed =
        DrawGreetingText(image, Design(id), Faces(id), name, scale, glyphs_, kit, &kit.patches);
    ByteSet bytes = encoder.Encode(DrawnCanvas{std::as_const(image), row, scale, &backdrop, &changed}, kit);
    canvas.Restore(backdrop, changed.All());
    return bytes;
}

QString Renderer::DrawableName(const std::string& utf8) const
{
    const QString name = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    // The first design's faces are in every design's list.
    const DesignFaces& faces = Faces(1);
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

GlyphKind Renderer::DrawnGlyphKind(char32_t code) const
{
    // The first design's faces are in every design's list.
    const DesignFaces& faces = Faces(1);
    const int face = faces.FaceFor(code);
    if (face < 0) return GlyphKind::kOutline;
    const PictureFace& drawing = faces.Faces()[static_cast<std::size_t>(face)];
    return drawing.colour            ? GlyphKind::kColour
           : drawing.lighterThanBold ? GlyphKind::kWidenedOutline
                                     : GlyphKind::kOutline;
}
