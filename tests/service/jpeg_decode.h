// Decodes JPEG bytes with libjpeg, the way the window does, for checking pictures.
#pragma once

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "encoding/text.h"

struct DecodedJpeg {
    bool ok = false;
    int width = 0;
    int height = 0;
    int components = 0;
    bool progressive = false;
    std::vector<std::uint8_t> pixels;  // RGB rows
};

// Reads the header of `bytes` with libjpeg, hands the decompressor to `read`
// and finishes; false when libjpeg fails anywhere. What `read` fills must be
// owned by the caller: a failure leaves it through longjmp.
template <typename Read>
bool ReadJpeg(const ByteSet& bytes, Read&& read)
{
    struct Errors {
        jpeg_error_mgr base;
        std::jmp_buf escape;
    };
    jpeg_decompress_struct info{};
    Errors errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = [](j_common_ptr common) { std::longjmp(reinterpret_cast<Errors*>(common->err)->escape, 1); };
    errors.base.output_message = [](j_common_ptr) {};
    if (setjmp(errors.escape) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    read(info);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

inline DecodedJpeg DecodeJpeg(const ByteSet& bytes)
{
    DecodedJpeg decoded;
    decoded.ok = ReadJpeg(bytes, [&decoded](jpeg_decompress_struct& info) {
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        decoded.width = static_cast<int>(info.output_width);
        decoded.height = static_cast<int>(info.output_height);
        decoded.components = info.num_components;
        decoded.progressive = info.progressive_mode != 0;
        decoded.pixels.resize(static_cast<std::size_t>(decoded.width) * decoded.height * 3);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = decoded.pixels.data() + static_cast<std::size_t>(info.output_scanline) * decoded.width * 3;
            jpeg_read_scanlines(&info, &row, 1);
        }
    });
    return decoded.ok ? decoded : DecodedJpeg{};
}

// A JPEG's quantised DCT coefficients as libjpeg reads them, without decoding
// them to pixels: two encodings with the same coefficients (and quantisation
// tables) show every decoder the same pixels.
struct JpegCoefficients {
    bool ok = false;
    bool progressive = false;
    unsigned restartInterval = 0;
    std::vector<JCOEF> values;  // component by component, block rows from the top
};

inline JpegCoefficients ReadJpegCoefficients(const ByteSet& bytes)
{
    JpegCoefficients read;
    read.ok = ReadJpeg(bytes, [&read](jpeg_decompress_struct& info) {
        jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
        read.progressive = info.progressive_mode != 0;
        read.restartInterval = info.restart_interval;
        for (int c = 0; c < info.num_components; ++c) {
            const jpeg_component_info& component = info.comp_info[c];
            for (JDIMENSION row = 0; row < component.height_in_blocks; ++row) {
                JBLOCKARRAY blocks =
                    info.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&info), arrays[c], row, 1, FALSE);
                for (JDIMENSION b = 0; b < component.width_in_blocks; ++b) {
                    read.values.insert(read.values.end(), blocks[0][b], blocks[0][b] + DCTSIZE2);
                }
            }
        }
    });
    return read.ok ? read : JpegCoefficients{};
}
