// What drawing a new picture is expected to cost, told from its request alone,
// so that the drawing queue can be bounded by work rather than by a count of
// pictures. The estimate is in milliseconds of one core.
#pragma once

#include "service/core/picture_query.h"

// For a request as it will be drawn (PictureStore::AsDrawn): characters that are
// never drawn must not stand in for those that are.
double EstimatedDrawMilliseconds(const PictureRequest& request);
