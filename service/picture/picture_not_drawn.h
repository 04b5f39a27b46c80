// A picture that cannot be drawn whole for want of memory. Thrown rather than
// answered with what was drawn, so that nothing half-drawn is sent, cached,
// kept as a line patch or taken as a sample for the coding tables; the next
// picture tries afresh.
#pragma once

#include <stdexcept>

struct PictureNotDrawn : std::runtime_error {
    using std::runtime_error::runtime_error;
};
