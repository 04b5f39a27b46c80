// The renderer the picture tests draw with: one for the test program, as the
// service has one, made on first use (after the test's QGuiApplication).
#pragma once

#include <memory>

#include "service/picture/colour_strike.h"
#include "service/picture/freetype_faces.h"
#include "service/picture/glyph_cache.h"
#include "service/picture/renderer.h"

Renderer& TestRenderer();
// A renderer of its own, of the designs in the source tree (their greetings
// loaded), for a test that gives it something the shared one must not have.
std::unique_ptr<Renderer> SourceRenderer();

// A glyph cache of its own and one thread's FreeType faces and colour-glyph
// reader, for the tests and benchmarks of glyphs alone.
struct GlyphTestKit {
    GlyphCache cache;
    FreeTypeFaces freetype;
    ColourStrikeReader strikes{freetype};
};
