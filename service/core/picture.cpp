#include "service/core/picture.h"

#include <cstdint>
#include <cstdio>

#include "service/core/content_hash.h"

std::shared_ptr<const Picture> MakePicture(ByteSet jpeg)
{
    const std::uint64_t hash = ContentHash(jpeg.data(), jpeg.size());
    char tag[32];
    std::snprintf(tag, sizeof tag, "\"%016llx-%zx\"", static_cast<unsigned long long>(hash), jpeg.size());
    auto picture = std::make_shared<Picture>();
    picture->jpeg = std::move(jpeg);
    picture->entityTag = tag;
    return picture;
}
