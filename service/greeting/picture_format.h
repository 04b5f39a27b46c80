// The encodings a picture can be sent in, each with its media type and file
// extension, here and nowhere else. The product draws JPEG; a format is an
// encoder in the drawing and a row below.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

enum class PictureFormat : unsigned char {
    kJpeg,
    // No query asks for it and the service has no encoder for it: it is here
    // for the tests that show a second format taking its own way through the
    // service (an encoder of theirs, its type in the reply, its own cache entry).
    kPng,
};

inline constexpr std::size_t kPictureFormatCount = 2;

struct PictureFormatNames {
    std::string_view mediaType;  // for Content-Type
    std::string_view extension;  // without the dot
};

constexpr PictureFormatNames NamesOf(PictureFormat format)
{
    constexpr std::array<PictureFormatNames, kPictureFormatCount> kNames = {{
        {"image/jpeg", "jpg"},
        {"image/png", "png"},
    }};
    return kNames[static_cast<std::size_t>(format)];
}
