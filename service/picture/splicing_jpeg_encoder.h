// A picture's JPEG kept as the coded bits of each of its blocks, so that a
// picture which differs from it in a few areas is encoded by computing and
// coding the blocks of those areas alone.
//
// The pictures are progressive JPEGs, 4:4:4, of five scans by spectral
// selection alone: the DC values of all three components, then the AC values
// of luminance 1–5 and 6–63, of Cb and of Cr. A scan of AC values codes a run
// of blocks with nothing left in its band as one symbol, which most chroma
// blocks are; phones show the picture as its first scans arrive. There are no
// restart markers, and the Huffman tables are made once for the picture and
// a few samples of those that will be drawn on it: optimal for them. As the
// tables never change, a block's bits in a scan depend only on its own
// coefficients, apart from its DC value (coded against the block before it)
// and the runs of empty bands around it. A new picture therefore copies the
// backdrop's bits wherever its blocks are the backdrop's, and codes anew only
// the blocks of the changed areas and the DC values and runs where they meet
// the copied ones. Every block's coefficients are those that encoding the
// whole picture with libjpeg (same quality, 4:4:4) gives, so every decoder
// shows the pixels of that encoding; only the entropy coding differs.
//
// The scan script, the headers and the byte stuffing are in
// progressive_jpeg_headers, the coding of a block's symbols and the counting
// of them for the tables in jpeg_block_coder; this file keeps what splices:
// which blocks changed, the backdrop's and known areas' coded bits, and where
// each block's codes lie so that runs of them are copied.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QImage>
#include <QRect>

#include "encoding/text.h"
#include "service/picture/huffman_code.h"
#include "service/picture/jpeg_block_coder.h"
#include "service/picture/jpeg_encoder.h"

// What one drawing thread encodes with, kept from picture to picture:
// allocating it for each costs more than coding.
class EncoderScratch {
public:
    EncoderScratch();
    ~EncoderScratch();
    EncoderScratch(const EncoderScratch&) = delete;
    EncoderScratch& operator=(const EncoderScratch&) = delete;

private:
    friend class SplicingJpegEncoder;
    struct Source;
    struct Run;
    struct Buffers;
    std::unique_ptr<Buffers> buffers_;
};

class SplicingJpegEncoder {
    struct Coding;  // a set of Huffman tables and what goes with them

public:
    // Encodes `image` (Format_RGB32) with tables made for it and for `samples`
    // (pictures of its size and format, typical of those that will be
    // encoded). Pictures whose width or height is not a multiple of 8 are kept
    // whole and encoded whole, as libjpeg does with its standard tables.
    SplicingJpegEncoder(const QImage& image, int quality, const std::vector<QImage>& samples = {});

    static constexpr int kScans = progressive_jpeg::kScans;

    // Where a block's codes lie in an AC scan's coding, and the blocks with
    // codes around it. A block whose band is empty has none: 0 for both.
    struct CodedBlock {
        std::uint32_t start;  // after any run of empty bands before it
        // Where they end, shifted left by one, with in the lowest bit whether
        // the band ends in zeros (so that the block adds to the next run of
        // empty bands).
        std::uint32_t end;
        std::int32_t nextCoded;  // from this block on, the first with codes; -1 for none
        std::int32_t lastCoded;  // up to this block, the last with codes; -1 for none
    };

    // One scan's coding of an area's units, which are its MCUs in the DC scan
    // and the blocks of the scan's component in an AC scan, row by row.
    struct CodedScan {
        std::vector<std::uint8_t> bits;  // unstuffed, with 8 spare bytes after them
        std::vector<std::uint32_t> start;  // DC: where each MCU's codes start, and one more for the end
    };

    // The MCUs (8×8 pixels) under an area, widened to whole MCUs, coded one
    // after another in rows.
    struct EncodedArea {
        int firstColumn = 0;  // in MCUs
        int columns = 0;
        int firstRow = 0;
        int rows = 0;
        std::vector<std::array<std::int16_t, 3>> dc;  // of each MCU's blocks
        std::array<CodedScan, kScans> scans;
        // Of each MCU, its blocks in the AC scans: together, so that a run of
        // MCUs copied touches the memory of its ends once for all four scans.
        std::vector<std::array<CodedBlock, kScans - 1>> acBlocks;
        const Coding* coding = nullptr;  // the tables it was coded with

        // The memory it holds.
        std::size_t Bytes() const;
    };

    // The MCUs of `image` under `area`; nothing when the picture is not
    // segmented or the area lies outside it. Coding an area whose pixels come
    // back in many pictures (a design's sentence at one size and height) once
    // spares coding it again for each of them.
    std::optional<EncodedArea> EncodeArea(const QImage& image, const QRect& area) const;

    // The JPEG of `image`, which equals the image given to the constructor
    // outside `changed` and `known`. Each of `known` was coded from a picture
    // that had the pixels `image` has in it wherever no rectangle of `changed`
    // reaches; its MCUs are taken as they are, except those under `changed`.
    // An area coded by another SplicingJpegEncoder, or with other tables than the
    // picture needs, is coded again.
    ByteSet Encode(const QImage& image, const std::vector<QRect>& changed,
                   const std::vector<const EncodedArea*>& known, EncoderScratch& scratch) const;
    // The same with a scratch of its own, for a picture now and then.
    ByteSet Encode(const QImage& image, const QRect& changed) const;
    ByteSet Encode(const QImage& image, const std::vector<QRect>& changed,
                   const std::vector<const EncodedArea*>& known = {}) const;

    bool Segmented() const { return !complete_.backdrop.dc.empty(); }

private:
    // A set of Huffman tables, the headers that carry them, and the backdrop
    // coded with them.
    struct Coding {
        std::array<HuffmanCode, 2> dc;  // luminance, chrominance
        std::array<HuffmanCode, kScans - 1> ac;  // of each AC scan
        std::array<progressive_jpeg::SmallValueCodes, kScans - 1> small;  // of each of `ac`
        ByteSet header;  // from the start of the file to the end of the first scan's header
        std::array<ByteSet, kScans - 1> scanHeaders;  // each AC scan's table and header
        EncodedArea backdrop;
    };

    // Codes `mcus` MCUs of blocks (Y, Cb, Cr of each), one after another, as
    // the MCUs of `area`; nothing if one of them needs a symbol without a code.
    std::optional<EncodedArea> Code(const Coding& coding, const CoefficientBlock* blocks, std::size_t mcus,
                                    const QRect& area) const;
    std::optional<ByteSet> EncodeWith(const Coding& coding, const QImage& image, const std::vector<QRect>& changed,
                                      const std::vector<const EncodedArea*>& known, EncoderScratch& scratch) const;
    // Has libjpeg quantise into `blocks` the `count` MCUs of `pixels` (laid out
    // as the backdrop) that `marks` marks new, in the picture's order, with
    // `tops` to list where they are; false when libjpeg fails.
    bool QuantiseMarked(const std::uint8_t* pixels, const std::vector<std::uint8_t>& marks, std::size_t count,
                        McuQuantiser& quantiser, std::vector<const std::uint8_t*>& tops,
                        std::vector<CoefficientBlock>& blocks) const;
    // Of the size, format and stride of the backdrop, which coding parts of it
    // takes for granted.
    bool LaidOutAsBackdrop(const QImage& image) const;
    // Whether the MCU at `column`, `row` of `pixels` (a picture laid out as the
    // backdrop) has the backdrop's pixels.
    bool SameAsBackdrop(const std::uint8_t* pixels, int column, int row) const;

    int width_ = 0;
    int height_ = 0;
    int quality_ = 0;
    QImage image_;  // the picture given to the constructor
    // Tables with codes only for the symbols the picture and the samples sent,
    // which keeps their headers short; and tables with a code for every
    // symbol, for a picture that needs one of the others.
    Coding compact_;
    Coding complete_;
};
