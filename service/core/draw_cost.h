// What drawing a new picture is expected to cost, told from its request alone,
// so that the drawing queue can be bounded by work rather than by a count of
// pictures. The estimate is in milliseconds of one core.
#pragma once

#include "service/core/picture_query.h"

double EstimatedDrawMilliseconds(const PictureRequest& request);
