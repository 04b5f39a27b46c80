// The drawing side of the picture service, whole: one object, made once, that
// owns what every picture is drawn from and with (the designs, their faces,
// the backdrops at each scale and their coded blocks, the glyph cache) and
// hands each drawing thread a kit of its own (drawing_kit.h). A request's
// picture is drawn in stages, each in a file of its own: the name's
// characters (DrawableName), shaping and fitting (text_layout, text_fit),
// glyphs (glyph_cache), laying them (text_painter, compositing), and encoding
// (picture_encoder.h: JPEG's codes the blocks under the text anew,
// jpeg_picture_encoder).
//
// Safe to use from several threads at once. The same request gives the same
// pixels and bytes on every thread, whatever was drawn before.
#pragma once

#include <array>
#include <cstddef>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QImage>
#include <QString>

#include "encoding/text.h"
#include "service/greeting/draw_cost.h"
#include "service/designs/design_folder.h"
#include "service/greeting/picture_maker.h"
#include "service/greeting/picture_request.h"
#include "service/picture/design_faces.h"
#include "service/picture/glyph_cache.h"
#include "service/picture/greeting_design.h"
#include "service/picture/picture_encoder.h"

struct DrawingKit;

class Renderer : public PictureMaker {
public:
    // Takes the designs read from their folders (at least one), starts reading
    // the pixels of the art not read yet on threads of its own, and meanwhile
    // finds the designs' faces through fontconfig; draws nothing yet. Needs a
    // QGuiApplication for as long as it draws (the text is laid out with Qt's help).
    explicit Renderer(std::vector<LoadedDesign> designs);
    ~Renderer() override;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The picture for a request as pixels (a card's, kCardWidth by
    // kCardHeight, when it asks for one: card_layout.h). Throws PictureNotDrawn
    // when memory runs out on the way.
    QImage Paint(const PictureRequest& request);
    // The picture for a request in its format: JPEG, progressive (a card
    // baseline); the same request gives the same bytes. Throws PictureNotDrawn
    // as Paint does, and for a format without an encoder.
    ByteSet Render(const PictureRequest& request);

    // Encodes the pictures of `format` with `encoder` from now on. The renderer
    // comes with JPEG's; not while it draws pictures of the format.
    void UseEncoder(PictureFormat format, std::unique_ptr<PictureEncoder> encoder);

    // The name as it will be drawn: characters that none of the designs'
    // installed faces can draw (combining marks and joiners included) are left
    // out, rather than shown as boxes or searched for among every installed
    // font, and very long names are cut, since only the start of them fits.
    QString DrawableName(const std::string& utf8) const;
    // How a character of a drawable name is drawn, for the estimate of work:
    // by the colour face, by a one-weight face that is widened, or by another
    // outline face.
    GlyphKind DrawnGlyphKind(char32_t code) const;

    // What the picture store asks: the name as drawn and its glyphs' kinds
    // (as above), and Render for a name already as drawn, not made so again.
    std::string NameAsDrawn(const std::string& utf8) const override { return DrawableName(utf8).toStdString(); }
    GlyphKind KindOf(char32_t code) const override { return DrawnGlyphKind(code); }
    ByteSet Make(const PictureRequest& drawn) override;

    // Waits for the art's pixels read at start: empty when all were read,
    // else what is wrong, naming the file (no picture can be drawn then).
    std::string LoadArt();

    // The designs' ids, in order.
    const std::vector<int>& DesignIds() const { return ids_; }
    // A design by its id (an id of none gives the first design).
    const GreetingDesign& Design(int templateId) const;
    // The installed faces of a design's families and what they cover.
    const DesignFaces& Faces(int templateId) const;
    // What the glyph cache holds, for the tests of its bound.
    std::size_t GlyphCacheBytes() const { return glyphs_.Bytes(); }

private:
    // What is made once for each scale, when a picture of that scale is first
    // asked for: the backdrops.
    struct AtScale {
        std::once_flag painting;
        std::vector<QImage> backdrops;
    };
    // A design's card canvas, made when its first card is asked for.
    struct CardBackdrop {
        std::once_flag making;
        QImage canvas;
    };

    std::size_t Index(int templateId) const;
    QImage Art(std::size_t index);
    ByteSet RenderDrawable(const PictureRequest& request, const QString& name);
    QImage PaintCard(int templateId, const QString& name);
    const QImage& Backdrop(int templateId, int scale);
    const QImage& CardCanvas(int templateId);
    PictureEncoder& EncoderOf(PictureFormat format) const;
    AtScale& Scale(int scale) { return scale == kLargestPictureScale ? larger_ : smaller_; }
    DrawingKit& ThreadKit();

    std::vector<LoadedDesign> folders_;
    std::vector<int> ids_;
    std::vector<GreetingDesign> designs_;
    std::vector<std::future<DesignArtReading>> reading_;  // each design's art, until LoadArt
    std::once_flag artLoaded_;
    std::string artFault_;
    std::mutex startArtMutex_;
    std::vector<DesignPixels> startArt_;  // read at start, until a backdrop is made from it
    ShapingFaceFiles faceFiles_;
    std::vector<std::unique_ptr<DesignFaces>> faces_;
    std::unique_ptr<CardBackdrop[]> cards_;
    GlyphCache glyphs_;
    AtScale smaller_;
    AtScale larger_;
    std::array<std::unique_ptr<PictureEncoder>, kPictureFormatCount> encoders_;
    // Told apart from every other renderer's, by the kits of the threads.
    const std::shared_ptr<const int> identity_ = std::make_shared<const int>(0);
};
