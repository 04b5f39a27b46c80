// The program icon's images as pixels, compiled in (app/make_icon_pixels.py).
#pragma once

#include <cstdint>
#include <span>

struct ProgramIconImage {
    int size;                     // width and height
    const std::uint32_t* pixels;  // size * size pixels, ARGB, rows top to bottom
};

extern const std::span<const ProgramIconImage> kProgramIconImages;
