// The PNG pictures a colour face keeps for its glyphs (its CBDT strikes),
// decoded straight to premultiplied pixels.
//
// FreeType reads them through libpng, which costs most of a new emoji: its
// zlib inflates, checksums and row transforms take about three times what
// libdeflate and a palette lookup take for the same picture (bench_service's
// BM_ReadColourStrike against BM_ReadColourStrikeByFreeType). This reads
// the kinds such faces hold, and only those: 8-bit RGB or RGBA, or a palette
// of 1 to 8 bits with its transparency, not interlaced. Anything else, and any
// fault, it leaves to FreeType.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct libdeflate_decompressor;

struct StrikePicture {
    int width = 0;
    int height = 0;
    // Premultiplied 0xAARRGGBB a pixel (B, G, R, A in memory on a little-endian
    // machine, as FreeType's BGRA bitmaps), rows top to bottom with no gaps.
    std::span<const std::uint32_t> pixels;
};

// Reads one picture after another into buffers it keeps, so that a picture
// costs no allocation once the buffers have grown to the size of the strikes.
// One thread at a time.
class StrikePngReader {
public:
    StrikePngReader();
    ~StrikePngReader();
    StrikePngReader(const StrikePngReader&) = delete;
    StrikePngReader& operator=(const StrikePngReader&) = delete;

    // The picture `png` holds, or nothing when it is not one of the kinds
    // above, is larger than 1,024 pixels a side, or is damaged in any way (a
    // checksum, a chunk out of order or cut short, too little or too much image
    // data, a palette index past the palette). Its pixels are the reader's
    // until its next Read.
    std::optional<StrikePicture> Read(std::span<const std::uint8_t> png);

    // Hands over the buffer that holds the last picture read, for a caller
    // that keeps it (the next Read takes a new one): cheaper than a copy.
    std::unique_ptr<std::uint32_t[]> TakePixels();
    // Where the last picture read lies (null once taken).
    const std::uint32_t* Pixels() const { return pixels_.get(); }

private:
    libdeflate_decompressor* decompressor_ = nullptr;
    std::vector<std::span<const std::uint8_t>> imageData_;  // the image data's chunks, in the PNG read
    std::vector<std::uint8_t> joined_;                      // image data that came in several chunks
    std::vector<std::uint8_t> rows_;
    std::unique_ptr<std::uint32_t[]> pixels_;  // written whole by each Read, so never cleared
    std::size_t pixelCount_ = 0;
};
