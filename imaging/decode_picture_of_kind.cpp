/*
 * Sends a recognised picture kind to its decoder and wraps the still picture or GIF movie that
 * comes back as a DecodedPicture.
 */
#include "imaging/bmp_decoder.h"
#include "imaging/decode_picture.h"
#include "imaging/icon_decoder.h"
#include "imaging/jpeg_decoder.h"
#include "imaging/pcx_decoder.h"

namespace imaging {
namespace {

// Turns any decoder's optional result into an optional DecodedPicture, so that a failed decode
// stays nothing.
template <typename Decoded>
std::optional<DecodedPicture> Wrap(std::optional<Decoded> decoded)
{
    if (!decoded) return std::nullopt;
    return DecodedPicture(std::move(*decoded));
}

}  // namespace

std::optional<DecodedPicture> DecodePictureOfKind(const ByteSet& bytes, PictureKind kind)
{
    switch (kind) {
    case PictureKind::Bmp: return Wrap(DecodeBmp(bytes));
    case PictureKind::Jpeg: return Wrap(DecodeJpeg(bytes));
    // Icons and cursors share one decoder, as do both PCX depths.
    case PictureKind::Ico:
    case PictureKind::Cur: return Wrap(DecodeIcon(bytes));
    case PictureKind::Gif: return Wrap(DecodeGif(bytes));
    case PictureKind::Pcx8:
    case PictureKind::Pcx1: return Wrap(DecodePcx(bytes));
    }
    // Reached only for a value outside the enumerators, which gives nothing, as a failed decode
    // does.
    return std::nullopt;
}

}  // namespace imaging
