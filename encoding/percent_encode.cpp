/*
 * Writes bytes as percent escapes one byte at a time, letting unreserved bytes through only when
 * they are kept.
 */
#include "encoding/percent_encode.h"

namespace {

// "-", "." and the digits, then the capital and the small letters.
bool IsUnreserved(unsigned char b)
{
    return (b > 0x2C && b < 0x3A && b != 0x2F) || (b > 0x40 && b < 0x5B) || (b > 0x60 && b < 0x7B);
}

}  // namespace

Text PercentEncode(std::string_view bytes, UnreservedBytes unreserved)
{
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    const bool keep = unreserved == UnreservedBytes::Keep;
    Text encoded;
    // Three bytes is the most any input byte becomes, so one reservation covers every input.
    encoded.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (keep && IsUnreserved(b)) {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            // High nibble, then low: byte 0xE4 gives "%E4".
            encoded.push_back(kHexDigits[b >> 4]);
            encoded.push_back(kHexDigits[b & 0x0F]);
        }
    }
    return encoded;
}
