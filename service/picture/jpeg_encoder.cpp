#include "service/picture/jpeg_encoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
// The entropy coder's interface, replaced below to take the coefficients
// libjpeg hands it instead of coding them. libjpeg's public interface alone
// (encoding, then reading the coefficients back) costs a new picture twice
// the time (docs/architecture.md); jpeg_coefficient_hook_test pins what this
// relies on.
#include <jpegint.h>

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf escape;
};

[[noreturn]] void OnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->escape, 1);
}

void OnMessage(j_common_ptr) {}

// The settings of every picture: quality, and full-resolution colour (red and
// gold strokes on coloured ground keep clean edges that 4:2:0 subsampling would blur).
void SetUp(jpeg_compress_struct& info, int width, int height, int quality)
{
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    for (int component = 0; component < info.num_components; ++component) {
        info.comp_info[component].h_samp_factor = 1;
        info.comp_info[component].v_samp_factor = 1;
    }
}

// Stands in for the entropy coder: keeps each MCU's blocks (Y, Cb, Cr) as they are.
boolean KeepMcu(j_compress_ptr info, JBLOCKROW* blocks)
{
    auto& kept = *static_cast<std::vector<CoefficientBlock>*>(info->client_data);
    for (int b = 0; b < info->blocks_in_MCU; ++b) {
        static_assert(sizeof(CoefficientBlock) == sizeof(JBLOCK));
        CoefficientBlock block;
        std::memcpy(block.data(), blocks[b][0], sizeof(JBLOCK));
        kept.push_back(block);
    }
    return TRUE;
}

void FinishNothing(j_compress_ptr) {}

// Headers go nowhere: only the coefficients are wanted.
struct Discard {
    jpeg_destination_mgr base{};
    JOCTET buffer[4096]{};
    Discard();
};

void DiscardStart(j_compress_ptr info)
{
    auto* discard = reinterpret_cast<Discard*>(info->dest);
    discard->base.next_output_byte = discard->buffer;
    discard->base.free_in_buffer = sizeof discard->buffer;
}

boolean DiscardFull(j_compress_ptr info)
{
    DiscardStart(info);
    return TRUE;
}

Discard::Discard()
{
    base.init_destination = DiscardStart;
    base.empty_output_buffer = DiscardFull;
    base.term_destination = FinishNothing;
}

// Starts a compressor set up for its picture so that each MCU's blocks, as
// they are made, go to KeepMcu instead of the entropy coder.
void StartKeepingBlocks(jpeg_compress_struct& info)
{
    info.optimize_coding = FALSE;  // one pass, each MCU handed to the entropy coder as it is made
    jpeg_start_compress(&info, FALSE);
    info.entropy->encode_mcu = KeepMcu;
    info.entropy->finish_pass = FinishNothing;
}

// A whole picture's baseline JPEG, with the standard tables unless `optimise`.
ByteSet Encode(const std::uint8_t* pixels, int width, int height, std::size_t stride, int quality,
               unsigned restartInterval, bool optimise)
{
    jpeg_compress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnError;
    errors.base.output_message = OnMessage;
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;

    // Nothing below owns anything that a longjmp would skip: the only resources
    // are libjpeg's own, released in this branch.
    if (setjmp(errors.escape) != 0) {
        jpeg_destroy_compress(&info);
        std::free(output);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &output, &outputSize);
    SetUp(info, width, height, quality);
    info.restart_interval = restartInterval;
    info.optimize_coding = optimise ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + stride * info.next_scanline);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    ByteSet jpeg(output, output + outputSize);
    jpeg_destroy_compress(&info);
    std::free(output);
    return jpeg;
}

}  // namespace

ByteSet EncodeJpegBgrx(const std::uint8_t* pixels, int width, int height, std::size_t stride, int quality,
                       unsigned restartInterval)
{
    return Encode(pixels, width, height, stride, quality, restartInterval, false);
}

ByteSet EncodeOptimisedJpegBgrx(const std::uint8_t* pixels, int width, int height, std::size_t stride, int quality)
{
    return Encode(pixels, width, height, stride, quality, 0, true);
}

std::vector<CoefficientBlock> QuantiseJpegBgrx(const std::uint8_t* pixels, int width, int height, std::size_t stride,
                                               int quality)
{
    std::vector<CoefficientBlock> blocks;
    QuantiseJpegBgrx(pixels, width, height, stride, quality, blocks);
    return blocks;
}

void QuantiseJpegBgrx(const std::uint8_t* pixels, int width, int height, std::size_t stride, int quality,
                      std::vector<CoefficientBlock>& blocks)
{
    blocks.clear();
    if (width <= 0 || height <= 0 || width % 8 != 0 || height % 8 != 0) return;
    jpeg_compress_struct info{};
    ErrorManager errors{};
    Discard discard{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnError;
    errors.base.output_message = OnMessage;
    // As above, only libjpeg's own resources are live across a longjmp; the
    // vector is cleared, not destroyed, on the way out.
    if (setjmp(errors.escape) != 0) {
        jpeg_destroy_compress(&info);
        blocks.clear();
        return;
    }
    jpeg_create_compress(&info);
    info.dest = &discard.base;
    SetUp(info, width, height, quality);
    blocks.reserve(static_cast<std::size_t>(width / 8) * static_cast<std::size_t>(height / 8) * 3);
    info.client_data = &blocks;
    StartKeepingBlocks(info);
    JSAMPROW rows[8];
    while (info.next_scanline < info.image_height) {
        for (JDIMENSION r = 0; r < 8; ++r) rows[r] = const_cast<JSAMPROW>(pixels + stride * (info.next_scanline + r));
        jpeg_write_scanlines(&info, rows, 8);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
}

namespace {

// A compressor kept started, for MCUs from anywhere: they are
// packed into rows of a strip kStripMcus MCUs wide and as high as libjpeg
// allows, written eight lines at a time. libjpeg hands each full row of MCUs to
// the entropy coder (here KeepMcu) as soon as its eight lines are written, so a
// call ends with its blocks made; the compressor is started again only when
// the strip is full, when the quality changes or after an error.
class StripQuantiser {
public:
    static constexpr int kStripMcus = 16;  // a short row wastes little on the MCUs that pad it
    static constexpr JDIMENSION kStripLines = 65496;  // libjpeg's largest height that is a multiple of 8

    StripQuantiser()
    {
        info_.err = jpeg_std_error(&errors_.base);
        errors_.base.error_exit = OnError;
        errors_.base.output_message = OnMessage;
        for (std::size_t r = 0; r < 8; ++r) rows_[r] = lines_[r].data();
    }
    ~StripQuantiser() { jpeg_destroy_compress(&info_); }  // of no effect on one never created
    StripQuantiser(const StripQuantiser&) = delete;
    StripQuantiser& operator=(const StripQuantiser&) = delete;

    void Quantise(const std::vector<const std::uint8_t*>& mcus, std::size_t stride, int quality,
                  std::vector<CoefficientBlock>& blocks)
    {
        blocks.clear();
        const std::size_t stripRows = (mcus.size() + kStripMcus - 1) / kStripMcus;
        blocks.reserve(stripRows * kStripMcus * 3);
        // Only libjpeg's own state is live across a longjmp; the compressor is
        // aborted, to be started afresh by the next call.
        if (setjmp(errors_.escape) != 0) {
            jpeg_abort_compress(&info_);
            quality_ = 0;
            blocks.clear();
            return;
        }
        if (info_.mem == nullptr) {
            jpeg_create_compress(&info_);
            info_.dest = &discard_.base;
        }
        info_.client_data = &blocks;
        for (std::size_t row = 0; row < stripRows; ++row) {
            if (quality_ != quality || info_.next_scanline >= kStripLines) Start(quality);
            for (std::size_t m = 0; m < kStripMcus; ++m) {
                const std::size_t at = row * kStripMcus + m;
                for (std::size_t y = 0; y < 8; ++y) {
                    std::uint8_t* to = lines_[y].data() + m * 32;
                    if (at < mcus.size()) {
                        std::memcpy(to, mcus[at] + y * stride, 32);
                    } else {
                        std::memset(to, 0, 32);
                    }
                }
            }
            jpeg_write_scanlines(&info_, rows_.data(), 8);
        }
        blocks.resize(mcus.size() * 3);  // without the MCUs that padded the last row
    }

private:
    void Start(int quality)
    {
        if (quality_ != 0) jpeg_abort_compress(&info_);  // a strip left unfinished: nothing is wanted of its end
        quality_ = 0;
        SetUp(info_, kStripMcus * 8, static_cast<int>(kStripLines), quality);
        StartKeepingBlocks(info_);
        quality_ = quality;
    }

    jpeg_compress_struct info_{};
    ErrorManager errors_{};
    Discard discard_{};
    int quality_ = 0;  // of the started compressor; 0 for none
    std::array<std::array<std::uint8_t, kStripMcus * 32>, 8> lines_{};
    std::array<JSAMPROW, 8> rows_{};
};

}  // namespace

struct McuQuantiser::Strip {
    StripQuantiser quantiser;
};

McuQuantiser::McuQuantiser() : strip_(std::make_unique<Strip>()) {}

McuQuantiser::~McuQuantiser() = default;

void McuQuantiser::Quantise(const std::vector<const std::uint8_t*>& mcus, std::size_t stride, int quality,
                            std::vector<CoefficientBlock>& blocks)
{
    strip_->quantiser.Quantise(mcus, stride, quality, blocks);
}
