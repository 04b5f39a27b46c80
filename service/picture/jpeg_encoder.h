// JPEG encoding with libjpeg-turbo: whole baseline files, and the quantised DCT
// coefficients that libjpeg computes for a picture, for coding them ourselves.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "encoding/text.h"

// Encodes 32-bit pixels laid out B, G, R, X in memory (QImage::Format_RGB32 on a
// little-endian machine) as a baseline JFIF JPEG, 4:4:4, with the standard
// Huffman tables. With `restartInterval` (in 8×8 blocks) above zero, the
// entropy-coded data restarts after every that many blocks. Empty when encoding fails.
ByteSet EncodeJpegBgrx(const std::uint8_t* pixels, int width, int height, std::size_t stride, int quality,
                       unsigned restartInterval = 0);
// The same with Huffman tables made for these pixels, in a second pass over
// them: for a picture encoded whole now and then, such as a card. (A
// progressive encoding of a card costs libjpeg nearly twice the time.)
ByteSet EncodeOptimisedJpegBgrx(const std::uint8_t* pixels, int width, int height, std::size_t stride, int quality);

// One 8×8 block of quantised DCT coefficients, in rows from the top left (as
// libjpeg keeps them, not in the zigzag order of the file).
using CoefficientBlock = std::array<std::int16_t, 64>;

// The coefficients that EncodeJpegBgrx codes for the same pixels, computed by
// libjpeg itself (colour conversion, forward DCT and quantisation), for a
// width and a height that are multiples of 8: for each 8×8 pixels in rows from
// the top left, the Y, Cb and Cr blocks. Empty when libjpeg fails.
std::vector<CoefficientBlock> QuantiseJpegBgrx(const std::uint8_t* pixels, int width, int height, std::size_t stride,
                                               int quality);
// The same into `blocks`, whose memory is used again: a caller that quantises
// often spares allocating (and the kernel's mapping) the blocks each time.
void QuantiseJpegBgrx(const std::uint8_t* pixels, int width, int height, std::size_t stride, int quality,
                      std::vector<CoefficientBlock>& blocks);

// Quantises the blocks of MCUs taken from anywhere, keeping one libjpeg
// compressor running from call to call: making and starting one costs more
// than the few hundred MCUs of a typical call. One for each drawing thread.
class McuQuantiser {
public:
    McuQuantiser();
    ~McuQuantiser();
    McuQuantiser(const McuQuantiser&) = delete;
    McuQuantiser& operator=(const McuQuantiser&) = delete;

    // Each of `mcus` points at the top left of 8×8 pixels laid out as above,
    // rows `stride` bytes apart. Into `blocks`, Y, Cb and Cr of each MCU in
    // the order given, as QuantiseJpegBgrx gives them for the same pixels;
    // empty when libjpeg fails.
    void Quantise(const std::vector<const std::uint8_t*>& mcus, std::size_t stride, int quality,
                  std::vector<CoefficientBlock>& blocks);

private:
    struct Strip;
    std::unique_ptr<Strip> strip_;
};
