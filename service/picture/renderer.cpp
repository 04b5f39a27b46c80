#include "service/picture/renderer.h"

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "service/picture/card_layout.h"
#include "service/picture/drawing_kit.h"
#include "service/picture/jpeg_picture_encoder.h"
#include "service/picture/picture_not_drawn.h"
#include "service/picture/text_painter.h"

namespace {

constexpr int kJpegQuality = 90;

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

// The art's pixels as Qt's image, at the drawing's edge: the image takes the
// buffer over rather than a copy of it.
QImage ImageOf(DesignPixels art)
{
    using Pixels = std::vector<std::uint32_t>;
    auto* pixels = new Pixels(std::move(art.pixels));
    return QImage(
        reinterpret_cast<uchar*>(pixels->data()), art.width, art.height, art.width * 4, QImage::Format_RGB32,
        [](void* owned) { delete static_cast<Pixels*>(owned); }, pixels);
}

// Half the size each way, each pixel the mean of the four it covers: what a
// painter at half the scale gives an edge or a gradient, within rounding.
QImage HalvedBackdrop(const QImage& art)
{
    QImage half(art.width() / 2, art.height() / 2, QImage::Format_RGB32);
    if (half.isNull()) throw PictureNotDrawn("no memory for a backdrop");
    for (int y = 0; y < half.height(); ++y) {
        const auto* upper = reinterpret_cast<const std::uint32_t*>(art.constScanLine(2 * y));
        const auto* lower = reinterpret_cast<const std::uint32_t*>(art.constScanLine(2 * y + 1));
        auto* out = reinterpret_cast<std::uint32_t*>(half.scanLine(y));
        for (int x = 0; x < half.width(); ++x) {
            // Red and blue, then green (and alpha), two channels a word: each
            // channel's sum of four fits its 16 bits.
            constexpr std::uint32_t kLanes = 0x00FF00FFu;
            const std::uint32_t a = upper[2 * x], b = upper[2 * x + 1], c = lower[2 * x], d = lower[2 * x + 1];
            const std::uint32_t redBlue = (a & kLanes) + (b & kLanes) + (c & kLanes) + (d & kLanes) + 0x00020002u;
            const std::uint32_t green =
                (a >> 8 & kLanes) + (b >> 8 & kLanes) + (c >> 8 & kLanes) + (d >> 8 & kLanes) + 0x00020002u;
            out[x] = 0xFF000000u | (redBlue >> 2 & kLanes) | (green >> 2 & kLanes) << 8;
        }
    }
    return half;
}

}  // namespace

Renderer::Renderer(std::vector<LoadedDesign> designs) : folders_(std::move(designs))
{
    if (folders_.empty()) throw std::invalid_argument("a renderer needs a design");
    UseEncoder(PictureFormat::kJpeg, std::make_unique<JpegPictureEncoder>(kJpegQuality, folders_.size()));
    cards_ = std::make_unique<CardBackdrop[]>(folders_.size());
    startArt_.resize(folders_.size());
    // The art's pixels (about 5 ms a design) are read beside the faces, a
    // thread a design; each touches only its design's art, the constructor
    // the rest of them.
    for (LoadedDesign& folder : folders_) {
        reading_.push_back(std::async(std::launch::async, [&folder] {
            return folder.art.pixels.empty() ? ReadArt(folder) : DesignArtReading{std::move(folder.art), {}};
        }));
    }
    for (const LoadedDesign& folder : folders_) {
        ids_.push_back(folder.description.id);
        designs_.push_back(MakeGreetingDesign(folder.description));
        faces_.push_back(std::make_unique<DesignFaces>(designs_.back().families, faceFiles_));
    }
}

std::string Renderer::LoadArt()
{
    std::call_once(artLoaded_, [&] {
        for (std::size_t i = 0; i < reading_.size(); ++i) {
            try {
                DesignArtReading read = reading_[i].get();
                if (artFault_.empty()) artFault_ = read.fault;
                startArt_[i] = std::move(read.art);
            } catch (const std::exception& error) {
                if (artFault_.empty()) artFault_ = folders_[i].folder + ": " + error.what();
            }
        }
    });
    return artFault_;
}

// What the start read, the first time; read from its file again after, so
// that the art is kept only as the backdrops made from it. A fault at start
// stays, and no picture is drawn.
QImage Renderer::Art(std::size_t index)
{
    const std::string fault = LoadArt();
    if (!fault.empty()) throw PictureNotDrawn("the designs' art cannot be read: " + fault);
    {
        const std::lock_guard lock(startArtMutex_);
        if (!startArt_[index].pixels.empty()) return ImageOf(std::move(startArt_[index]));
    }
    DesignArtReading read = ReadArt(folders_[index]);
    if (!read.fault.empty()) throw PictureNotDrawn("a design's art cannot be read: " + read.fault);
    return ImageOf(std::move(read.art));
}

Renderer::~Renderer() = default;

// An id that names none draws the first design.
std::size_t Renderer::Index(int templateId) const
{
    for (std::size_t i = 0; i < ids_.size(); ++i) {
        if (ids_[i] == templateId) return i;
    }
    return 0;
}

const GreetingDesign& Renderer::Design(int templateId) const
{
    return designs_[Index(templateId)];
}

const DesignFaces& Renderer::Faces(int templateId) const
{
    return *faces_[Index(templateId)];
}

// Made once for each scale, when its first picture is asked for (scale 1 at
// start, by the test pictures): the largest is the art itself, the smaller
// made from it. Should that fail, the next picture tries again.
const QImage& Renderer::Backdrop(int templateId, int scale)
{
    AtScale& at = Scale(scale);
    std::call_once(at.painting, [&] {
        std::vector<QImage> made;
        if (scale == kLargestPictureScale) {
            // The art itself, read a thread a design.
            std::vector<std::future<QImage>> reading;
            for (std::size_t i = 0; i < folders_.size(); ++i) {
                reading.push_back(std::async(std::launch::async, [this, i] { return Art(i); }));
            }
            for (std::future<QImage>& art : reading) made.push_back(art.get());
        } else {
            for (std::size_t i = 0; i < folders_.size(); ++i) made.push_back(HalvedBackdrop(Art(i)));
        }
        at.backdrops = std::move(made);
    });
    return at.backdrops[Index(templateId)];
}

// The design's card art, or its art mirrored at its edges, read when its first card is
// asked for and kept (4.8 MB a design) rather than read for every card.
const QImage& Renderer::CardCanvas(int templateId)
{
    const std::size_t index = Index(templateId);
    CardBackdrop& card = cards_[index];
    std::call_once(card.making, [&] {
        if (!folders_[index].description.cardArt) {
            card.canvas = MirroredCardBackdrop(Art(index));
            return;
        }
        const DesignArtReading read = ReadCardArt(folders_[index]);
        if (!read.fault.empty()) throw PictureNotDrawn("the card's art cannot be read: " + read.fault);
        card.canvas = ImageOf(read.art);
    });
    return card.canvas;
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

// The text is laid as on the scale-2 picture, on the picture's part of a copy
// of the card's canvas; the card's backdrop differs from the picture's under
// it, so no line patch serves.
QImage Renderer::PaintCard(int templateId, const QString& name)
{
    QImage canvas = CardCanvas(templateId).copy();
    if (canvas.isNull()) throw PictureNotDrawn("no memory for a card");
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
    const std::size_t index = Index(request.templateId);
    const int row = static_cast<int>(index);
    if (request.card) {
        const QImage card = PaintCard(request.templateId, name);
        return encoder.Encode(DrawnCanvas{card, row}, ThreadKit());
    }
    const int scale = request.scale == kLargestPictureScale ? kLargestPictureScale : 1;
    const int id = ids_[index];
    // The larger backdrops are read (and coded) only once a scale-2 picture is asked for.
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
    // The first design's faces decide: its own and the stand-ins that every design has.
    const DesignFaces& faces = Faces(ids_.front());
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
    // The first design's faces decide: its own and the stand-ins that every design has.
    const DesignFaces& faces = Faces(ids_.front());
    const int face = faces.FaceFor(code);
    if (face < 0) return GlyphKind::kOutline;
    const PictureFace& drawing = faces.Faces()[static_cast<std::size_t>(face)];
    return drawing.colour            ? GlyphKind::kColour
           : drawing.lighterThanBold ? GlyphKind::kWidenedOutline
                                     : GlyphKind::kOutline;
}
