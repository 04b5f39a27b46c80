// A picture's JPEG kept as its quantised DCT coefficients and their coded bits,
// so that a picture which differs from it in a few areas is encoded by
// computing the coefficients of those areas alone.
//
// The pictures are progressive JPEGs of seven scans by spectral selection only:
// the DC coefficients of all three components, then for each component the AC
// coefficients 1–5, then 6–63. Each scan has its own Huffman table, fixed for
// all pictures of one backdrop: made once, optimal for a few sample pictures of
// it, with a code for every symbol. As the tables never change, the backdrop's
// coded bits are kept, and a new picture copies them wherever its blocks are
// the backdrop's; only the blocks under the changed areas (and the DC values
// and end-of-band runs where they meet the backdrop's) are coded anew. Every
// block's coefficients are those that encoding the whole picture with libjpeg
// (same quality, 4:4:4) gives, so every decoder shows the same pixels as for
// that encoding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <QImage>
#include <QRect>

#include "encoding/text.h"
#include "service/picture/jpeg_encoder.h"

class SegmentedJpeg {
public:
    // Encodes `image` (Format_RGB32), whose Huffman tables are made for it and
    // for `samples` (pictures of the same size that will be typical of those
    // encoded). Pictures whose width or height is not a multiple of 8 are kept
    // whole and encoded whole, as baseline JPEGs.
    SegmentedJpeg(const QImage& image, int quality, const std::vector<QImage>& samples = {});

    // The JPEG of `image`, which equals the image given to the constructor
    // outside `changed`.
    ByteSet Encode(const QImage& image, const QRect& changed) const;
    ByteSet Encode(const QImage& image, const std::vector<QRect>& changed) const;

    bool Segmented() const { return !coefficients_.empty(); }

    // A Huffman code: for each symbol, its code shifted left by 8 bits and
    // its length in bits in the low 8 (0: the symbol has no code).
    struct Code {
        std::array<std::uint32_t, 256> entry{};
    };
    // A scan's coded bits, before byte stuffing, and where each unit's bits lie
    // in them: a unit is an MCU in the DC scan, a block in the AC scans, which
    // keep for each block the bits of its coefficients without the end-of-band
    // runs before them.
    struct CodedScan {
        std::vector<std::uint8_t> bytes;  // followed by 8 spare bytes
        std::vector<std::uint32_t> start;  // DC: the MCU's first bit; AC: its coefficients' first bit
        std::vector<std::uint32_t> end;    // AC: their end; equal to start when the band is all zero
        std::vector<std::uint8_t> endsInZeros;  // AC: the band ends in zeros (an end-of-band follows)
        std::vector<std::int32_t> nextCoded;    // AC: the first block from this one on with coefficients, or -1
        std::vector<std::int32_t> lastCoded;    // AC: the last block up to this one with coefficients, or -1
    };

    // An MCU of a changed area as it was last met: its pixels, its blocks, and
    // the coded bits of each AC scan's band (without the runs around them).
    // Such an MCU met again, in any picture and at any place, costs neither
    // libjpeg nor the coder: the sentence's MCUs recur in most pictures.
    struct KnownMcu {
        std::array<std::uint8_t, 8 * 8 * 4> pixels{};
        std::array<std::uint64_t, 3> masks{};
        std::array<std::uint32_t, 8> bandStart{};  // by scan: where its bits start in `bits`, and end at the next
        // At most 63 codes of 26 bits in each component's bands, and 8 spare bytes.
        std::array<std::uint8_t, 3 * 208 + 8> bits{};
        std::array<CoefficientBlock, 3> blocks{};  // after what every scan reads
        bool uncoded = false;                      // a symbol the tables have no code for
    };

private:
    // Known MCUs by a hash of their pixels, shared by all threads; cleared
    // whole when full.
    struct KnownMcus {
        std::mutex mutex;
        std::unordered_map<std::uint64_t, std::shared_ptr<const KnownMcu>> byHash;
    };

    int width_ = 0;
    int height_ = 0;
    int quality_ = 0;
    int mcus_ = 0;
    QImage backdrop_;                             // the image given to the constructor
    std::vector<CoefficientBlock> coefficients_;  // the backdrop's: Y, Cb, Cr of each MCU
    std::vector<Code> codes_;                     // by table: DC of each component, then AC of each AC scan
    std::vector<CodedScan> scans_;
    std::unique_ptr<KnownMcus> known_ = std::make_unique<KnownMcus>();
    ByteSet header_;                              // up to the frame header
    std::vector<ByteSet> scanHeaders_;            // each scan's Huffman table and scan header
};
