// UTF-8: strict checking for names that arrive percent-encoded in a URL, and
// the one walk over names already checked.
#pragma once

#include <cstddef>
#include <string_view>

// True when the bytes are well-formed UTF-8: shortest forms only, no surrogate
// halves, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

// The bytes of the character that starts with `lead`, in checked UTF-8.
inline std::size_t Utf8SequenceLength(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Calls `visit(code)` for each code point of checked UTF-8 until it returns false.
template <typename Visit>
void ForEachCodePoint(std::string_view utf8, Visit visit)
{
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = Utf8SequenceLength(lead);
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
            code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        if (!visit(code)) return;
        i += length;
    }
}
