// The picture faces opened in FreeType, for rasterising their glyphs. A FreeType
// face may be used by one thread at a time, so each drawing thread opens its
// own, reading the font file that HarfBuzz mapped once for all threads.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

struct PictureFace;

// The calling thread's FreeType face for `face`, or nullptr when it cannot be
// opened. A bitmap-only face (colour emoji) comes with its strike selected.
FT_Face ThreadFreeTypeFace(const PictureFace& face);
