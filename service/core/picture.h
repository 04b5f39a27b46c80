// A finished picture as the service sends it.
#pragma once

#include <memory>
#include <string>

#include "encoding/text.h"
#include "service/greeting/picture_format.h"

struct Picture {
    ByteSet bytes;
    PictureFormat format = PictureFormat::kJpeg;  // what `bytes` are encoded as
    std::string entityTag;  // quoted strong ETag, derived from the bytes alone
};

// Wraps the bytes with their entity tag. The tag depends on nothing but the bytes,
// so every instance behind a load balancer gives the same tag for the same picture.
std::shared_ptr<const Picture> MakePicture(ByteSet bytes, PictureFormat format = PictureFormat::kJpeg);
