// The service's JPEG: a greeting's picture as the splicing encoder codes it,
// the backdrop's coded blocks kept for each design and scale, and a card as
// one baseline JPEG with tables of its own.
#pragma once

#include <array>
#include <memory>
#include <mutex>

#include "service/greeting/greetings.h"
#include "service/greeting/picture_request.h"
#include "service/picture/picture_encoder.h"

class SplicingJpegEncoder;

class JpegPictureEncoder : public PictureEncoder {
public:
    explicit JpegPictureEncoder(int quality);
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

    const int quality_;
    std::array<std::array<Coded, kTemplateCount>, kLargestPictureScale> coded_;  // by scale, then design
};
