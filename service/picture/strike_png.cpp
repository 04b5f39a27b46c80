#include "service/picture/strike_png.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include <libdeflate.h>

namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t kLargestSide = 1024;

enum ColourType : std::uint8_t { kRgb = 2, kPalette = 3, kRgba = 6 };

std::uint32_t BigEndian32(const std::uint8_t* bytes)
{
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

bool IsType(const std::uint8_t* type, const char (&name)[5])
{
    return std::memcmp(type, name, 4) == 0;
}

// Colour times alpha over 255, rounded to nearest: as FreeType premultiplies.
std::uint32_t Premultiplied(std::uint32_t red, std::uint32_t green, std::uint32_t blue, std::uint32_t alpha)
{
    const auto times = [alpha](std::uint32_t colour) {
        const std::uint32_t product = alpha * colour + 0x80;
        return (product + (product >> 8)) >> 8;
    };
    if (alpha != 0xFF) {
        red = times(red);
        green = times(green);
        blue = times(blue);
    }
    return alpha << 24 | red << 16 | green << 8 | blue;
}

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 0;
    std::uint8_t colourType = 0;
};

bool Takes(const Header& header)
{
    if (header.width == 0 || header.height == 0 || header.width > kLargestSide || header.height > kLargestSide) {
        return false;
    }
    if (header.colourType == kPalette) {
        return header.depth == 1 || header.depth == 2 || header.depth == 4 || header.depth == 8;
    }
    return (header.colourType == kRgb || header.colourType == kRgba) && header.depth == 8;
}

std::size_t Channels(const Header& header)
{
    return header.colourType == kRgba ? 4 : header.colourType == kRgb ? 3 : 1;
}

// What the chunks say. The image data's parts, where they lie in the PNG, go
// to a list the reader keeps.
struct Chunks {
    Header header;
    std::array<std::uint32_t, 256> palette{};  // premultiplied
    std::size_t paletteSize = 0;
};

// Walks the chunks, keeping libpng's rules for their order, and checks every
// chunk's CRC: what libpng would refuse is refused here too.
std::optional<Chunks> ReadChunks(std::span<const std::uint8_t> png, std::vector<std::span<const std::uint8_t>>& imageData)
{
    imageData.clear();
    if (png.size() < kSignature.size() || std::memcmp(png.data(), kSignature.data(), kSignature.size()) != 0) {
        return std::nullopt;
    }
    Chunks chunks;
    bool header = false;
    bool transparency = false;
    bool dataEnded = false;
    std::size_t at = kSignature.size();
    while (true) {
        if (png.size() - at < 12) return std::nullopt;
        const std::uint8_t* chunk = png.data() + at;
        const std::uint32_t length = BigEndian32(chunk);
        if (length > png.size() - at - 12) return std::nullopt;
        const std::uint8_t* type = chunk + 4;
        const std::uint8_t* data = chunk + 8;
        if (libdeflate_crc32(0, type, std::size_t{length} + 4) != BigEndian32(data + length)) return std::nullopt;
        at += 12 + std::size_t{length};

        if (!header) {
            if (!IsType(type, "IHDR") || length != 13) return std::nullopt;
            chunks.header = {BigEndian32(data), BigEndian32(data + 4), data[8], data[9]};
            // Compression, filter method and interlacing: only the first, the only and none.
            if (!Takes(chunks.header) || data[10] != 0 || data[11] != 0 || data[12] != 0) return std::nullopt;
            header = true;
        } else if (IsType(type, "IDAT")) {
            if (dataEnded) return std::nullopt;  // its parts come one after the other
            if (chunks.header.colourType == kPalette && chunks.paletteSize == 0) return std::nullopt;
            imageData.push_back({data, length});
        } else if (IsType(type, "IEND")) {
            if (imageData.empty()) return std::nullopt;
            return chunks;
        } else if (!imageData.empty()) {
            dataEnded = true;
            if ((type[0] & 0x20) == 0) return std::nullopt;  // a critical chunk that has no place here
        } else if (IsType(type, "PLTE")) {
            if (chunks.paletteSize != 0 || transparency || length == 0 || length % 3 != 0 || length > 3 * 256) {
                return std::nullopt;
            }
            chunks.paletteSize = length / 3;
            for (std::size_t entry = 0; entry < chunks.paletteSize; ++entry) {
                const std::uint8_t* rgb = data + 3 * entry;
                chunks.palette[entry] = Premultiplied(rgb[0], rgb[1], rgb[2], 0xFF);
            }
        } else if (IsType(type, "tRNS")) {
            // Only a palette's alphas; a colour key of RGB is left to libpng.
            if (chunks.header.colourType != kPalette || chunks.paletteSize == 0 || transparency ||
                length > chunks.paletteSize) {
                return std::nullopt;
            }
            transparency = true;
            for (std::size_t entry = 0; entry < length; ++entry) {
                const std::uint32_t rgb = chunks.palette[entry];
                chunks.palette[entry] = Premultiplied(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF, data[entry]);
            }
        } else if ((type[0] & 0x20) == 0 || IsType(type, "IHDR")) {
            return std::nullopt;  // a critical chunk unknown here, or a second header
        }
    }
}

std::uint8_t Paeth(int left, int up, int upLeft)
{
    const int estimate = left + up - upLeft;
    const int toLeft = std::abs(estimate - left);
    const int toUp = std::abs(estimate - up);
    const int toUpLeft = std::abs(estimate - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft) return static_cast<std::uint8_t>(left);
    return static_cast<std::uint8_t>(toUp <= toUpLeft ? up : upLeft);
}

// Undoes each row's filter in place. `rows` holds each row's filter byte and
// then its `rowBytes`; filters look back `pixelBytes`.
bool Unfilter(std::uint8_t* rows, std::size_t rowBytes, std::uint32_t height, std::size_t pixelBytes)
{
    const std::uint8_t* above = nullptr;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = rows + y * (rowBytes + 1) + 1;
        const auto up = [&](std::size_t i) -> int { return above != nullptr ? above[i] : 0; };
        switch (row[-1]) {
        case 0:
            break;
        case 1:
            for (std::size_t i = pixelBytes; i < rowBytes; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - pixelBytes]);
            break;
        case 2:
            if (above != nullptr) {
                for (std::size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<std::uint8_t>(row[i] + above[i]);
            }
            break;
        case 3:
            for (std::size_t i = 0; i < rowBytes; ++i) {
                const int left = i >= pixelBytes ? row[i - pixelBytes] : 0;
                row[i] = static_cast<std::uint8_t>(row[i] + (left + up(i)) / 2);
            }
            break;
        case 4:
            for (std::size_t i = 0; i < rowBytes; ++i) {
                const bool hasLeft = i >= pixelBytes;
                const int left = hasLeft ? row[i - pixelBytes] : 0;
                const int upLeft = hasLeft ? up(i - pixelBytes) : 0;
                row[i] = static_cast<std::uint8_t>(row[i] + Paeth(left, up(i), upLeft));
            }
            break;
        default:
            return false;
        }
        above = row;
    }
    return true;
}

// One row's pixels from its unfiltered bytes; false for a palette index past
// the palette.
bool ConvertRow(const Chunks& chunks, const std::uint8_t* row, std::uint32_t* out)
{
    const Header& header = chunks.header;
    switch (header.colourType) {
    case kRgba:
        for (std::uint32_t x = 0; x < header.width; ++x, row += 4) out[x] = Premultiplied(row[0], row[1], row[2], row[3]);
        return true;
    case kRgb:
        for (std::uint32_t x = 0; x < header.width; ++x, row += 3) out[x] = Premultiplied(row[0], row[1], row[2], 0xFF);
        return true;
    default: {
        const std::uint32_t depth = header.depth;
        const std::uint32_t mask = (1u << depth) - 1;
        for (std::uint32_t x = 0; x < header.width; ++x) {
            const std::uint32_t bit = x * depth;
            // Pixels narrower than a byte are packed from its high bits down.
            const std::uint32_t index = depth == 8 ? row[x] : row[bit / 8] >> (8 - depth - bit % 8) & mask;
            if (index >= chunks.paletteSize) return false;
            out[x] = chunks.palette[index];
        }
        return true;
    }
    }
}

// Grows `buffer` to at least `size` and never shrinks it: what a picture
// needs is then there for the next, without being allocated or cleared again.
template <typename Element>
Element* AtLeast(std::vector<Element>& buffer, std::size_t size)
{
    if (buffer.size() < size) buffer.resize(size);
    return buffer.data();
}

}  // namespace

StrikePngReader::StrikePngReader() : decompressor_(libdeflate_alloc_decompressor()) {}

StrikePngReader::~StrikePngReader()
{
    libdeflate_free_decompressor(decompressor_);
}

std::optional<StrikePicture> StrikePngReader::Read(std::span<const std::uint8_t> png)
{
    if (decompressor_ == nullptr) return std::nullopt;
    const std::optional<Chunks> chunks = ReadChunks(png, imageData_);
    if (!chunks) return std::nullopt;
    const Header& header = chunks->header;
    const std::size_t pixelBits = header.depth * Channels(header);
    const std::size_t rowBytes = (header.width * pixelBits + 7) / 8;
    const std::size_t pixelBytes = std::max<std::size_t>(1, pixelBits / 8);

    // The compressed stream, whole: most strikes keep it in one chunk.
    std::span<const std::uint8_t> stream = imageData_.front();
    if (imageData_.size() > 1) {
        joined_.clear();
        for (const auto part : imageData_) joined_.insert(joined_.end(), part.begin(), part.end());
        stream = joined_;
    }
    // Exactly the rows' bytes, no fewer and no more; libdeflate checks the Adler-32.
    const std::size_t rowsSize = (rowBytes + 1) * header.height;
    std::uint8_t* rows = AtLeast(rows_, rowsSize);
    if (libdeflate_zlib_decompress(decompressor_, stream.data(), stream.size(), rows, rowsSize, nullptr) !=
        LIBDEFLATE_SUCCESS) {
        return std::nullopt;
    }
    if (!Unfilter(rows, rowBytes, header.height, pixelBytes)) return std::nullopt;

    const std::size_t count = std::size_t{header.width} * header.height;
    if (pixelCount_ < count) {
        pixels_ = std::make_unique_for_overwrite<std::uint32_t[]>(count);
        pixelCount_ = count;
    }
    std::uint32_t* pixels = pixels_.get();
    for (std::uint32_t y = 0; y < header.height; ++y) {
        if (!ConvertRow(*chunks, rows + y * (rowBytes + 1) + 1, pixels + std::size_t{y} * header.width)) {
            return std::nullopt;
        }
    }
    return StrikePicture{static_cast<int>(header.width), static_cast<int>(header.height), {pixels, count}};
}

std::unique_ptr<std::uint32_t[]> StrikePngReader::TakePixels()
{
    pixelCount_ = 0;
    return std::move(pixels_);
}
