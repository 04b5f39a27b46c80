// The colour emoji face's PNG pictures decoded to premultiplied pixels by three
// readers: the service's own (libdeflate and a palette lookup), libpng's
// simplified API and libspng. Only the decoding: no FreeType, no scaling. Each
// round takes the face's pictures in turn, so every decode is of a picture the
// reader has not just seen.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include <hb-ot.h>
#include <hb.h>
#include <png.h>
#include <spng.h>

#include "service/picture/strike_png.h"

namespace {

// Path of the colour emoji face whose PNG pictures all three benchmarks decode; StrikePngs()
// throws when it cannot be opened.
constexpr const char* kEmojiFace = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

using Png = std::vector<std::uint8_t>;

// Reads every PNG picture of the face once, on the first call, into a static list that all
// benchmarks share; glyphs without a picture give an empty blob and are left out.
const std::vector<Png>& StrikePngs()
{
    static const std::vector<Png> pngs = [] {
        hb_blob_t* file = hb_blob_create_from_file_or_fail(kEmojiFace);
        if (file == nullptr) throw std::runtime_error("no colour emoji face");
        hb_face_t* face = hb_face_create(file, 0);
        hb_font_t* font = hb_font_create(face);
        // The ppem set on the font decides which bitmap strike hb_ot_color_glyph_reference_png
        // takes each glyph's picture from.
        hb_font_set_ppem(font, 109, 109);
        std::vector<Png> found;
        for (std::uint32_t glyph = 0; glyph < hb_face_get_glyph_count(face); ++glyph) {
            hb_blob_t* png = hb_ot_color_glyph_reference_png(font, glyph);
            unsigned length = 0;
            const char* bytes = hb_blob_get_data(png, &length);
            // The bytes are copied, so the pictures stay valid after the blobs, font and face are
            // destroyed below.
            if (length > 0) found.emplace_back(bytes, bytes + length);
            hb_blob_destroy(png);
        }
        hb_font_destroy(font);
        hb_face_destroy(face);
        hb_blob_destroy(file);
        return found;
    }();
    return pngs;
}

// Scales each pixel's three colour bytes by its alpha, rounding to nearest: colour 200 with alpha
// 128 gives (25600 + 127) / 255 = 100. Alpha is the fourth byte of every four, so this serves BGRA
// and RGBA alike; a trailing group of fewer than four bytes is left alone.
void Premultiply(std::vector<std::uint8_t>& rgba)
{
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const unsigned alpha = rgba[i + 3];
        for (int c = 0; c < 3; ++c) rgba[i + c] = static_cast<std::uint8_t>((rgba[i + c] * alpha + 127) / 255);
    }
}

// Runs one decode per benchmark iteration, walking the pictures in order and wrapping around with
// the modulo, and marks the run as failed when a decode reports false.
template <typename Decode>
void DecodeEach(benchmark::State& state, Decode decode)
{
    const std::vector<Png>& pngs = StrikePngs();
    std::size_t next = 0;
    for (auto _ : state) {
        const Png& png = pngs[next++ % pngs.size()];
        if (!decode(png)) state.SkipWithError("a picture did not decode");
    }
    state.counters["pictures"] = static_cast<double>(pngs.size());
}

void BM_StrikeByOwnReader(benchmark::State& state)
{
    StrikePngReader reader;
    DecodeEach(state, [&](const Png& png) {
        const auto picture = reader.Read(png);
        if (picture) benchmark::DoNotOptimize(picture->pixels.data());
        return picture.has_value();
    });
}
BENCHMARK(BM_StrikeByOwnReader)->Unit(benchmark::kMicrosecond);

void BM_StrikeByLibpng(benchmark::State& state)
{
    std::vector<std::uint8_t> pixels;
    DecodeEach(state, [&](const Png& png) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
        // Asking for BGRA makes libpng expand palette, grey and transparency to four bytes a
        // pixel, which PNG_IMAGE_SIZE then counts for the buffer.
        image.format = PNG_FORMAT_BGRA;
        pixels.resize(PNG_IMAGE_SIZE(image));
        const bool read = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
        Premultiply(pixels);
        benchmark::DoNotOptimize(pixels.data());
        return read;
    });
}
BENCHMARK(BM_StrikeByLibpng)->Unit(benchmark::kMicrosecond);

void BM_StrikeByLibspng(benchmark::State& state)
{
    std::vector<std::uint8_t> pixels;
    spng_ctx* context = spng_ctx_new(0);
    DecodeEach(state, [&](const Png& png) {
        // Each picture gets a new context, so nothing of the previous decode carries over, and
        // creating it is timed along with the decode.
        spng_ctx_free(context);
        context = spng_ctx_new(0);
        // The faces' checksums are right; skipping them is what a fast reader would do.
        spng_set_crc_action(context, SPNG_CRC_USE, SPNG_CRC_USE);
        std::size_t size = 0;
        if (spng_set_png_buffer(context, png.data(), png.size()) != 0 ||
            spng_decoded_image_size(context, SPNG_FMT_RGBA8, &size) != 0) {
            return false;
        }
        pixels.resize(size);
        const bool read = spng_decode_image(context, pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
        Premultiply(pixels);
        benchmark::DoNotOptimize(pixels.data());
        return read;
    });
    spng_ctx_free(context);
}
BENCHMARK(BM_StrikeByLibspng)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
