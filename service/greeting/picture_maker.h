// What the HTTP side asks of the drawing, and all it asks: the one seam
// between the two halves of the service. main.cpp hands the picture store the
// renderer through it; tests hand it pictures of their own.
#pragma once

#include <string>

#include "encoding/text.h"
#include "service/greeting/draw_cost.h"
#include "service/greeting/picture_request.h"

class PictureMaker {
public:
    virtual ~PictureMaker() = default;

    // The name as it will be drawn, as UTF-8: the characters that are never
    // drawn left out, so that names that draw the same picture come to the
    // same one (one cache entry, one estimate of work).
    virtual std::string NameAsDrawn(const std::string& utf8) const = 0;
    // How a character of such a name is drawn, for the estimate of work.
    virtual GlyphKind KindOf(char32_t code) const = 0;
    // The picture of a request whose name is as NameAsDrawn gives it, encoded
    // in the request's format.
    // Throws when it cannot be drawn; may be called from several threads.
    virtual ByteSet Make(const PictureRequest& drawn) = 0;
};
