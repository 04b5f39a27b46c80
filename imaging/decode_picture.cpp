// In both imaging libraries: DecodePictureOfKind decodes here or in the module.
#include "imaging/decode_picture.h"

namespace imaging {

std::optional<DecodedPicture> DecodePicture(const ByteSet& bytes)
{
    const auto kind = RecognizePictureKind(bytes);
    if (!kind) return std::nullopt;
    return DecodePictureOfKind(bytes, *kind);
}

}  // namespace imaging
