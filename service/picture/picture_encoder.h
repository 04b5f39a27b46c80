// The last stage of a picture: its drawn pixels to the bytes of one format.
// The renderer keeps one encoder for each format it sends and asks the one the
// request names; a second format is an encoder and a value of PictureFormat.
#pragma once

#include <functional>
#include <string>

#include <QImage>

#include "encoding/text.h"

struct ChangedAreas;
struct DrawingKit;

// A design's bare backdrop at a scale, and a way to draw names on it: for an
// encoder that fits its coding to a design's pictures before the first one.
struct DesignSamples {
    int design;  // the design's row among the renderer's designs, from 0
    int scale;
    const QImage& backdrop;
    std::function<QImage(const char* name)> paint;  // the picture of a name on it
};

// A picture as drawn, Format_RGB32. A greeting's picture comes with the
// backdrop it was drawn on and where the text changed it; a card, painted
// whole, with neither.
struct DrawnCanvas {
    const QImage& image;
    int design = 0;  // its row among the renderer's designs, from 0
    int scale = 1;   // 1 for a card, whatever its canvas
    const QImage* backdrop = nullptr;
    const ChangedAreas* changed = nullptr;
};

class PictureEncoder {
public:
    virtual ~PictureEncoder() = default;

    // Before each picture of a design and scale (not a card) is drawn, on the
    // thread that draws it, while nothing is drawn on the thread's kit.
    virtual void Prepare(const DesignSamples&) {}
    // The picture's bytes; empty when the encoding fails. Throws PictureNotDrawn
    // when memory runs out. Called from several threads at once, each with its
    // own kit.
    virtual ByteSet Encode(const DrawnCanvas& drawn, DrawingKit& kit) = 0;
};
