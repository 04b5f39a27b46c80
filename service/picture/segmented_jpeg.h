// A picture's JPEG kept in restart intervals, so that a picture which differs
// from it in one area is encoded by encoding that area alone.
//
// With a restart marker after every two 8×8 blocks, each interval of the
// entropy-coded data depends on its own 16×8 pixels only (the DC predictions
// start again at every marker, and the Huffman tables are the standard ones).
// A new picture's JPEG is then the backdrop's intervals, with those under the
// changed area taken from an encoding of that area: byte for byte what encoding
// the whole new picture with the same restart interval gives, for a fraction of
// the work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <QImage>
#include <QRect>

#include "encoding/text.h"

class SegmentedJpeg {
public:
    // Blocks per restart interval.
    static constexpr unsigned kRestartInterval = 2;

    // Encodes `image` (Format_RGB32). Pictures whose width is not a whole
    // number of intervals, or whose height is not a whole number of block rows,
    // are kept whole and re-encoded whole.
    SegmentedJpeg(const QImage& image, int quality);

    // The JPEG of `image`, which equals the image given to the constructor
    // outside `changed`.
    ByteSet Encode(const QImage& image, const QRect& changed) const;
    ByteSet Encode(const QImage& image, const std::vector<QRect>& changed) const;

    bool Segmented() const { return !intervals_.empty(); }

private:
    int width_ = 0;
    int height_ = 0;
    int quality_ = 0;
    ByteSet header_;   // from the start of the file to the end of the start-of-scan segment
    ByteSet entropy_;  // the entropy-coded data, restart markers included
    struct Span {
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    std::vector<Span> intervals_;  // each interval's bytes in entropy_, without its marker
};
