// How a picture's bytes are named when they leave the program: the MIME type that
// other programs know them by and the file name extension that goes with it.
#pragma once

#include <optional>
#include <string_view>

#include "imaging/picture_kind.h"

namespace imaging {

struct PictureFileType {
    std::string_view mimeType;   // as in the shared MIME-info database
    std::string_view extension;  // without the dot
};

PictureFileType FileTypeOf(PictureKind kind);

}  // namespace imaging
