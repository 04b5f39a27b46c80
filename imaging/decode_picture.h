// Decoding a picture of any kind the picture box shows.
#pragma once

#include <optional>
#include <variant>

#include "encoding/text.h"
#include "imaging/gif_decoder.h"
#include "imaging/picture.h"
#include "imaging/picture_kind.h"

namespace imaging {

// A still picture, or a GIF to be played with GifPlayer.
using DecodedPicture = std::variant<Picture, GifMovie>;

// Runs the decoder of `kind`, as RecognizePictureKind told it. Nothing when the
// decoder fails.
std::optional<DecodedPicture> DecodePictureOfKind(const ByteSet& bytes, PictureKind kind);

// Recognises the kind from the leading bytes and runs its decoder. Nothing when no
// kind matches or the decoder fails. For tests and the fuzzer; the picture box
// recognises the kind itself.
std::optional<DecodedPicture> DecodePicture(const ByteSet& bytes);

}  // namespace imaging
