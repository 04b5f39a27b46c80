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
#include <optional>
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

    struct Span {
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    // The intervals under an area (widened to whole intervals and block rows),
    // encoded on their own.
    struct EncodedArea {
        int firstColumn = 0;  // in intervals
        int columns = 0;
        int firstRow = 0;     // in block rows
        int rows = 0;
        ByteSet jpeg;
        std::vector<Span> intervals;  // row by row, in `jpeg`
    };

    // The intervals of `image` under `area`; nothing when the picture is not
    // segmented or the area lies outside it. Encoding an area whose pixels come
    // back in many pictures (a design's sentence at one size and height) once
    // spares encoding it again for each of them.
    std::optional<EncodedArea> EncodeArea(const QImage& image, const QRect& area) const;

    // The JPEG of `image`, which equals the image given to the constructor
    // outside `changed` and `known`. Each of `known` was encoded from a picture
    // that had the pixels `image` has in it wherever no rectangle of `changed`
    // reaches; its intervals are taken as they are, except those under `changed`.
    ByteSet Encode(const QImage& image, const QRect& changed) const;
    ByteSet Encode(const QImage& image, const std::vector<QRect>& changed,
                   const std::vector<const EncodedArea*>& known = {}) const;

    bool Segmented() const { return !intervals_.empty(); }

private:
    int width_ = 0;
    int height_ = 0;
    int quality_ = 0;
    ByteSet header_;   // from the start of the file to the end of the start-of-scan segment
    ByteSet entropy_;  // the entropy-coded data, restart markers included
    std::vector<Span> intervals_;  // each interval's bytes in entropy_, without its marker
};
