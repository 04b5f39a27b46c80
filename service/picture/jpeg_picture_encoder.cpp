#include "service/picture/jpeg_picture_encoder.h"

#include <vector>

#include "service/picture/drawing_kit.h"
#include "service/picture/jpeg_encoder.h"
#include "service/picture/picture_not_drawn.h"
#include "service/picture/splicing_jpeg_encoder.h"
#include "service/picture/text_painter.h"

JpegPictureEncoder::JpegPictureEncoder(int quality, std::size_t designCount)
    : quality_(quality), designCount_(designCount)
{
    for (std::unique_ptr<Coded[]>& scale : coded_) scale = std::make_unique<Coded[]>(designCount);
}

JpegPictureEncoder::~JpegPictureEncoder() = default;

JpegPictureEncoder::Coded& JpegPictureEncoder::At(int scale, int design) const
{
    if (scale < 1 || scale > kLargestPictureScale || design < 0 || static_cast<std::size_t>(design) >= designCount_) {
        throw PictureNotDrawn("a JPEG of a design or scale the encoder was not made for");
    }
    return coded_[static_cast<std::size_t>(scale - 1)][static_cast<std::size_t>(design)];
}

// Should coding fail (no memory for a sample), the next picture tries again.
void JpegPictureEncoder::Prepare(const DesignSamples& samples)
{
    Coded& at = At(samples.scale, samples.design);
    std::call_once(at.coding, [&] {
        std::vector<QImage> drawn;
        for (const char* name : {"", "陈静", "司马相如", "Zoë Smith", "林黛玉😊", "🌷🍀🎂"}) {
            drawn.push_back(samples.paint(name));
        }
        at.encoder = std::make_unique<SplicingJpegEncoder>(samples.backdrop, quality_, drawn);
    });
}

ByteSet JpegPictureEncoder::Encode(const DrawnCanvas& drawn, DrawingKit& kit)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "Format_RGB32 is B, G, R, X in memory only on little-endian machines");
    const QImage& image = drawn.image;
    if (drawn.changed == nullptr || drawn.backdrop == nullptr) {
        // Empty when libjpeg fails, as a picture's encoding is.
        return EncodeOptimisedJpegBgrx(image.constBits(), image.width(), image.height(),
                                       static_cast<std::size_t>(image.bytesPerLine()), quality_);
    }
    const Coded& at = At(drawn.scale, drawn.design);
    if (!at.encoder) throw PictureNotDrawn("a JPEG of a design and scale not prepared");
    const SplicingJpegEncoder& coded = *at.encoder;
    // A line laid from its patch (the sentence) brings its MCUs coded once on
    // the bare backdrop of its scale: only those that the name reaches are
    // coded again. This spares coding the sentence for every picture.
    std::vector<QRect> encode = drawn.changed->drawn;
    std::vector<const SplicingJpegEncoder::EncodedArea*> known;
    for (LinePatch* patch : drawn.changed->laid) {
        if (!patch->encoded) {
            QImage bare = drawn.backdrop->copy();
            if (bare.isNull()) throw PictureNotDrawn("no memory for a canvas");
            LayLinePatch(bare, *patch);
            kit.patches.KeepEncoding(*patch, coded.EncodeArea(bare, patch->area));
        }
        if (patch->encoded) {
            known.push_back(&*patch->encoded);
        } else {
            encode.push_back(patch->area);
        }
    }
    return coded.Encode(image, encode, known, kit.encoder);
}
