// Any bytes as a colour glyph's PNG: a picture of the size its header gives, or
// nothing, never a crash, and bounded work. Every other input has its chunks'
// CRCs put right first, so that the fuzzer gets past them to the image data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <zlib.h>

#include "service/picture/strike_png.h"

namespace {

std::uint32_t BigEndian32(const std::uint8_t* bytes)
{
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

void WithCrcsPutRight(std::vector<std::uint8_t>& png)
{
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = BigEndian32(png.data() + at);
        if (length > png.size() - at - 12) return;
        const auto crc = static_cast<std::uint32_t>(crc32(0, png.data() + at + 4, length + 4));
        for (int i = 0; i < 4; ++i) png[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        at += 12 + std::size_t{length};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static StrikePngReader reader;
    std::vector<std::uint8_t> png(data, data + size);
    if (size % 2 == 0) WithCrcsPutRight(png);
    if (const auto picture = reader.Read(png)) {
        if (picture->width <= 0 || picture->height <= 0 ||
            picture->pixels.size() != static_cast<std::size_t>(picture->width) * static_cast<std::size_t>(picture->height)) {
            __builtin_trap();
        }
    }
    return 0;
}
