/*
 * Hashes a picture's bytes into a strong entity tag, and wraps the bytes, format and tag in one
 * shared, immutable Picture.
 */
#include "service/core/picture.h"

#include <cstdint>
#include <cstdio>

#include "service/core/content_hash.h"

std::shared_ptr<const Picture> MakePicture(ByteSet bytes, PictureFormat format)
{
    const std::uint64_t hash = ContentHash(bytes.data(), bytes.size());
    char tag[32];
    // The hash is written as 16 hex digits, then a dash and the size in hex, so 1000 bytes end in
    // "-3e8".
    std::snprintf(tag, sizeof tag, "\"%016llx-%zx\"", static_cast<unsigned long long>(hash), bytes.size());
    auto picture = std::make_shared<Picture>();
    picture->bytes = std::move(bytes);
    picture->format = format;
    picture->entityTag = tag;
    return picture;
}
