// What drawing a new picture is expected to cost, told from its request alone,
// so that the drawing queue can be bounded by work rather than by a count of
// pictures. The estimate is in milliseconds of one core.
#pragma once

#include <cstdint>
#include <functional>

#include "service/greeting/picture_request.h"

// How a character is drawn, as the faces that draw it tell: the picture layer
// knows them, this layer only what each kind costs.
enum class GlyphKind : std::uint8_t {
    kOutline,         // rasterised from its outline the first time
    kWidenedOutline,  // from a one-weight face, widened to stand beside bold: costs more
    kColour,          // a colour bitmap, decoded and scaled the first time: costs most
};
using GlyphKindOf = std::function<GlyphKind(char32_t code)>;

// For a request as it will be drawn (PictureStore::AsDrawn): characters that are
// never drawn must not stand in for those that are. Without `kindOf`, every
// character counts as an outline glyph.
double EstimatedDrawMilliseconds(const PictureRequest& request, const GlyphKindOf& kindOf = {});
