#include "service/core/draw_cost.h"

#include <string_view>
#include <unordered_set>

namespace {

// Measured with bench/service_bench.cpp (BM_DrawAndEncodePicture, BM_DrawWorstCaseName,
// BM_DrawNewGlyphs, BM_DrawNewEmoji): a picture costs a fixed part (layout, and
// encoding the area under the text), a part for every character laid out, and
// a part for every distinct glyph, which may have to be rasterised the first
// time. The CJK extensions come from one-weight faces whose outlines are
// widened; a colour glyph's bitmap is read and scaled the first time: both
// cost most. A colour glyph seen before costs a little more than an outline one.
constexpr double kFixed = 0.6;
constexpr double kPerCharacter = 0.01;
constexpr double kPerDistinctCharacter = 0.15;
constexpr double kPerDistinctExtensionCharacter = 1.0;
constexpr double kPerColourGlyph = 0.02;
constexpr double kPerDistinctColourGlyph = 0.5;
constexpr char32_t kKeycap = 0x20E3;
constexpr char32_t kEmojiSelector = 0xFE0F;
constexpr char32_t kKeycapKey = 0x80000000;  // above every code point
// Only this many characters are ever drawn.
constexpr std::size_t kDrawnCharacters = 120;

// The code points of a name already checked to be UTF-8.
template <typename Visit>
void ForEachCodePoint(std::string_view utf8, Visit visit)
{
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
            code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        if (!visit(code)) return;
        i += length;
    }
}

bool IsCjkExtension(char32_t code)
{
    return (code >= 0x3400 && code <= 0x4DBF) || (code >= 0x20000 && code <= 0x3FFFF);
}

// Where the colour face's glyphs are: pictographs, symbols and dingbats, and
// the regional indicators of flags.
bool MayBeColourGlyph(char32_t code)
{
    return (code >= 0x1F000 && code <= 0x1FAFF) || (code >= 0x2600 && code <= 0x27BF) ||
           (code >= 0x2300 && code <= 0x23FF) || (code >= 0x2B00 && code <= 0x2BFF);
}

}  // namespace

double EstimatedDrawMilliseconds(const PictureRequest& request)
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
        const bool colour = key != code || MayBeColourGlyph(code);
        if (colour) cost += kPerColourGlyph;
        if (distinct.insert(key).second) {
            cost += colour                 ? kPerDistinctColourGlyph
                    : IsCjkExtension(code) ? kPerDistinctExtensionCharacter
                                           : kPerDistinctCharacter;
        }
        return characters < kDrawnCharacters;
    });
    return cost;
}
