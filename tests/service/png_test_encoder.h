// A second picture format for the tests, not shipped: the drawn canvas as a
// PNG through libpng, which shows what another format takes (this encoder and
// a value of PictureFormat), and decoding it back for checking pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "service/picture/picture_encoder.h"

class PngTestEncoder : public PictureEncoder {
public:
    ByteSet Encode(const DrawnCanvas& drawn, DrawingKit& kit) override;
};

struct DecodedPng {
    bool ok = false;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // rows without padding
};

DecodedPng DecodePng(const ByteSet& bytes);
