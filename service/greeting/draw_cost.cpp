#include "service/greeting/draw_cost.h"

#include <string_view>
#include <unordered_set>

#include "service/greeting/utf8.h"

namespace {

// Measured with bench/service_bench.cpp on a loaded 2-core machine and rounded
// up (BM_DrawAndEncodePicture, BM_DrawWorstCaseName, BM_DrawNewGlyphs, and
// BM_DrawNewEmoji against BM_DrawKnownEmoji): a picture costs a fixed part
// (layout, and encoding the area under the text), a part for every character
// laid out, and a part for every distinct glyph, which may have to be
// rasterised the first time: FreeType takes a few hundredths of a millisecond
// for an outline, about twice that for one it widens, and a colour bitmap takes
// about as much again to be decoded and scaled. A colour glyph seen before
// costs a little more than an outline one to lay.
constexpr double kFixed = 0.5;
constexpr double kPerCharacter = 0.005;
constexpr double kPerDistinctOutline = 0.03;
constexpr double kPerDistinctWidenedOutline = 0.07;
constexpr double kPerColourGlyph = 0.01;
constexpr double kPerDistinctColourGlyph = 0.1;
// A card (BM_DrawAndEncodeCard, about 14 ms) paints its backdrop, lays its
// text as a scale-2 picture does, then shrinks a canvas of 1.2 million pixels
// and encodes the result whole: all but the text costs the same whatever the name.
constexpr double kCardFixed = 15;
constexpr char32_t kKeycap = 0x20E3;
constexpr char32_t kEmojiSelector = 0xFE0F;
constexpr char32_t kKeycapKey = 0x80000000;  // above every code point

}  // namespace

double EstimatedDrawMilliseconds(const PictureRequest& request, const GlyphKindOf& kindOf)
{
    std::unordered_set<char32_t> distinct;
    std::size_t characters = 0;
    double cost = kFixed;
    char32_t previous = 0;
    ForEachCodePoint(request.name, [&](char32_t code) {
        ++characters;
        cost += kPerCharacter;
        // A keycap is a colour glyph of its own for each key label before it.
        const char32_t key = code == kKeycap ? kKeycapKey | previous : code;
        if (code != kEmojiSelector) previous = code;
        const GlyphKind kind = key != code ? GlyphKind::kColour : kindOf ? kindOf(code) : GlyphKind::kOutline;
        if (kind == GlyphKind::kColour) cost += kPerColourGlyph;
        if (distinct.insert(key).second) {
            cost += kind == GlyphKind::kColour           ? kPerDistinctColourGlyph
                    : kind == GlyphKind::kWidenedOutline ? kPerDistinctWidenedOutline
                                                         : kPerDistinctOutline;
        }
        return characters < static_cast<std::size_t>(kMaxNameCharacters);  // only these are drawn
    });
    // Every part grows with the pixels drawn: the area encoded anew, the glyphs
    // rasterised and laid, all twice as wide and twice as tall at scale 2.
    if (request.card) return kCardFixed + (cost - kFixed) * kLargestPictureScale * kLargestPictureScale;
    return cost * request.scale * request.scale;
}
