// How a picture's bytes are named when they leave the program: the MIME type that
// other programs know them by, the file name extension that goes with it and the
// file type a save dialog offers for it.
#pragma once

#include <optional>
#include <string_view>

#include "imaging/picture_kind.h"

namespace imaging {

struct PictureFileType {
    std::string_view mimeType;   // as in the shared MIME-info database
    std::string_view extension;  // without the dot
    std::string_view filter;     // a save dialog's filter, UTF-8: its name and its patterns
};

PictureFileType FileTypeOf(PictureKind kind);

}  // namespace imaging
