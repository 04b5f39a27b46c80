/*
 * Writes a drawn canvas as PNG through libpng's simplified API and reads PNG bytes back into
 * packed RGB for tests. Encode converts to RGB888 first so that the pixel layout matches
 * PNG_FORMAT_RGB.
 */
#include "tests/service/png_test_encoder.h"

#include <png.h>

ByteSet PngTestEncoder::Encode(const DrawnCanvas& drawn, DrawingKit&)
{
    const QImage rgb = drawn.image.convertToFormat(QImage::Format_RGB888);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(rgb.width());
    image.height = static_cast<png_uint_32>(rgb.height());
    image.format = PNG_FORMAT_RGB;
    const auto stride = static_cast<png_int_32>(rgb.bytesPerLine());  // in bytes, one to a component
    if (rgb.isNull()) return {};
    png_alloc_size_t size = 0;
    // The first call passes no buffer and only learns the size; the second writes into a buffer of
    // that size.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.constBits(), stride, nullptr)) return {};
    ByteSet bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.constBits(), stride, nullptr)) return {};
    bytes.resize(size);
    return bytes;
}

DecodedPng DecodePng(const ByteSet& bytes)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
    image.format = PNG_FORMAT_RGB;
    DecodedPng decoded;
    decoded.width = static_cast<int>(image.width);
    decoded.height = static_cast<int>(image.height);
    // With the format set to RGB and a row stride of 0, rows are packed at three bytes per pixel.
    decoded.rgb.resize(PNG_IMAGE_SIZE(image));
    decoded.ok = png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr) != 0;
    // Frees libpng's read state when the read fails.
    if (!decoded.ok) png_image_free(&image);
    return decoded;
}
