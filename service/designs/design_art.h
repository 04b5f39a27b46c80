// A design's art: a PNG read into plain opaque pixels, with no Qt, so that
// the drawing converts it only at its own edge.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DesignPixels {
    int width = 0;
    int height = 0;
    // Row after row, each pixel 0xFFRRGGBB (what QImage::Format_RGB32 holds).
    std::vector<std::uint32_t> pixels;
};

struct DesignArtReading {
    DesignPixels art;
    std::string fault;  // empty when read
};

// The PNG at `path`, which must be `width` by `height`; what is transparent
// in it lies on white. A file of another size is refused before its pixels
// are read.
DesignArtReading ReadDesignArt(const std::string& path, int width, int height);

// Only the PNG's header: the file is a PNG of `width` by `height`. Empty when so.
std::string CheckDesignArtSize(const std::string& path, int width, int height);
