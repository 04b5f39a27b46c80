// The service's JPEG: a greeting's picture as the splicing encoder codes it,
// the backdrop's coded blocks kept for each design and scale, and a card as
// one baseline JPEG with tables of its own.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>

#include "service/greeting/picture_request.h"
#include "service/picture/picture_encoder.h"

class SplicingJpegEncoder;

class JpegPictureEncoder : public PictureEncoder {
public:
    // For the designs' rows 0 to designCount - 1.
    JpegPictureEncoder(int quality, std::size_t designCount);
    ~JpegPictureEncoder() override;

    // Codes the backdrop once, with Huffman tables made for it and a few names
    // of different lengths and scripts drawn on it, which stand for the rest.
    void Prepare(const DesignSamples& samples) override;
    ByteSet Encode(const DrawnCanvas& drawn, DrawingKit& kit) override;

private:
    struct Coded {
        std::once_flag coding;
        std::unique_ptr<SplicingJpegEncoder> encoder;
    };

    Coded& At(int scale, int design) const;

    const int quality_;
    const std::size_t designCount_;
    // By scale, then design: once_flags stay where they are made, so no vector.
    std::array<std::unique_ptr<Coded[]>, kLargestPictureScale> coded_;
};
