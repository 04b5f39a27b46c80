// Lines that come back unchanged in picture after picture, such as a design's
// sentence at the few sizes and heights it takes, kept as the pixels they leave
// on the bare backdrop: laying one again is a copy, not a layout and two fills.
//
// Each drawing thread keeps its own. A patch is a pure function of its key, so
// pictures never depend on what was drawn before.
#pragma once

#include <cstddef>
#include <optional>
#include <tuple>

#include <QImage>
#include <QRect>

#include "service/cache/byte_cache.h"
#include "service/picture/splicing_jpeg_encoder.h"

struct GreetingDesign;

struct LinePatchKey {
    const GreetingDesign* design = nullptr;
    int scale = 1;      // of the picture
    int pixelSize = 0;
    double top = 0;  // of the line's box
    auto Fields() const { return std::tie(design, scale, pixelSize, top); }
};

struct LinePatch {
    LinePatchKey key;
    QRect area;    // the part of the picture the line changes
    QImage pixels; // that part, line drawn
    // The MCUs under the area, line drawn on the bare backdrop, coded once a
    // picture has needed them.
    std::optional<SplicingJpegEncoder::EncodedArea> encoded;
};

// One drawing thread's patches, up to a few MiB (no lock on the way), the
// least recently used first out. A patch found or kept stays while the drawing
// that holds it keeps at most one more: the bound holds many.
class LinePatches {
public:
    LinePatches();

    // The patch for `key`, or nothing.
    LinePatch* Find(const LinePatchKey& key);
    // Keeps `area` of `image` as the patch for `key`; the line must have been
    // drawn there on the bare backdrop.
    void Keep(const LinePatchKey& key, const QImage& image, const QRect& area);
    // Gives `patch` its coded blocks, counted towards the bound on what the
    // patches hold (which the next patch kept enforces).
    void KeepEncoding(LinePatch& patch, std::optional<SplicingJpegEncoder::EncodedArea> encoded);

private:
    struct PatchBytes {
        std::size_t operator()(const LinePatch& patch) const;
    };
    cache::ByteCache<LinePatchKey, LinePatch, PatchBytes, cache::LeastRecentlyUsed, cache::NoLock> patches_;
};

// Copies the patch into `image`.
void LayLinePatch(QImage& image, const LinePatch& patch);
