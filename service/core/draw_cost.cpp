#include "service/core/draw_cost.h"

#include <string_view>
#include <unordered_set>

namespace {

// Measured with bench/service_bench.cpp (BM_DrawAndEncodePicture, BM_DrawWorstCaseName):
// a picture costs a fixed part (layout and encoding of the text's rows), a part
// for every character laid out, and a part for every distinct glyph that may have
// to be rasterised or decoded and scaled the first time.
constexpr double kFixed = 0.6;
constexpr double kPerCharacter = 0.01;
constexpr double kPerDistinctCharacter = 0.08;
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

}  // namespace

double EstimatedDrawMilliseconds(const PictureRequest& request)
{
    std::unordered_set<char32_t> distinct;
    std::size_t characters = 0;
    ForEachCodePoint(request.name, [&](char32_t code) {
        ++characters;
        distinct.insert(code);
        return characters < kDrawnCharacters;
    });
    return kFixed + kPerCharacter * static_cast<double>(characters) +
           kPerDistinctCharacter * static_cast<double>(distinct.size());
}
