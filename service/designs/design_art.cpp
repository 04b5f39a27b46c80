/*
 * Reads a PNG through libpng's simplified API, checks its size against the expected width and
 * height, and returns its pixels as 32-bit 0xAARRGGBB words with any transparency flattened onto
 * white. PngReading owns the png_image, so every return path frees it. Begin does the shared
 * header read and size check for both the size-only check and the full read.
 */
#include "service/designs/design_art.h"

#include <bit>
#include <span>

#include <png.h>

static_assert(std::endian::native == std::endian::little, "PNG_FORMAT_BGRA is 0xAARRGGBB only in a little-endian word");

namespace {

// Frees libpng's state however the reading ends.
struct PngReading {
    png_image image{};
    PngReading() { image.version = PNG_IMAGE_VERSION; }
    ~PngReading() { png_image_free(&image); }
    PngReading(const PngReading&) = delete;
    PngReading& operator=(const PngReading&) = delete;
};

std::string Begin(PngReading& png, const std::string& path, int width, int height)
{
    if (!png_image_begin_read_from_file(&png.image, path.c_str())) {
        return std::string("not a PNG that can be read (") + png.image.message + ")";
    }
    if (png.image.width != static_cast<png_uint_32>(width) || png.image.height != static_cast<png_uint_32>(height)) {
        return "is " + std::to_string(png.image.width) + "x" + std::to_string(png.image.height) + ", not " +
               std::to_string(width) + "x" + std::to_string(height);
    }
    return {};
}

}  // namespace

std::string CheckDesignArtSize(const std::string& path, int width, int height)
{
    PngReading png;
    return Begin(png, path, width, height);
}

DesignArtReading ReadDesignArt(const std::string& path, int width, int height)
{
    PngReading png;
    DesignArtReading reading;
    reading.fault = Begin(png, path, width, height);
    if (!reading.fault.empty()) return reading;
    // Art without transparency comes out opaque, and needs nothing more.
    const bool transparent = (png.image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    png.image.format = PNG_FORMAT_BGRA;  // 0xAARRGGBB in a little-endian word
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // A row stride of width*4 bytes matches the packed uint32 vector, one word per pixel.
    if (!png_image_finish_read(&png.image, nullptr, pixels.data(), width * 4, nullptr)) {
        reading.fault = std::string("its pixels cannot be read (") + png.image.message + ")";
        return reading;
    }
    // Opaque art iterates an empty span and skips the blend entirely.
    for (std::uint32_t& pixel : transparent ? std::span(pixels) : std::span<std::uint32_t>()) {
        const std::uint32_t alpha = pixel >> 24;
        if (alpha == 255) continue;
        // Over white, rounded as a painter would.
        std::uint32_t opaque = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            // Each channel becomes c*a + 255*(255-a), divided by 255 to the nearest: c=0 and a=128
            // give 32385, and (32385+127)/255 = 127.
            const std::uint32_t channel = (pixel >> shift & 0xFF) * alpha + 255 * (255 - alpha);
            opaque |= ((channel + 127) / 255) << shift;
        }
        pixel = opaque;
    }
    reading.art = DesignPixels{width, height, std::move(pixels)};
    return reading;
}
