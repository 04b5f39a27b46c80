// What one drawing thread keeps from picture to picture, so that drawing takes
// no lock but the glyph cache's and allocates little: its HarfBuzz buffer and
// ICU break iterators, its FreeType faces and colour-glyph reader, its line
// patches, its encoder's buffers and compressor, and its canvases. A renderer
// hands each thread one.
#pragma once

#include <map>
#include <utility>

#include "service/picture/colour_strike.h"
#include "service/picture/freetype_faces.h"
#include "service/picture/line_patches.h"
#include "service/picture/scratch_canvas.h"
#include "service/picture/splicing_jpeg_encoder.h"
#include "service/picture/text_boundaries.h"
#include "service/picture/text_shaping.h"

struct DrawingKit {
    ShapingBuffer shaping;
    TextBoundaries boundaries;
    FreeTypeFaces freetype;
    ColourStrikeReader strikes{freetype};
    LinePatches patches;
    EncoderScratch encoder;
    std::map<std::pair<int, int>, ScratchCanvas> canvases;  // by design id and scale
};
