/*
 * Normalizes a name byte by byte. Bytes up to 0x20, DEL, and the two-byte C1 controls are blanks;
 * a run of blanks becomes one space only when there is text on both sides. All other bytes,
 * including other UTF-8, are copied unchanged.
 */
#include "service/greeting/picture_request.h"

std::string NormalizeName(std::string_view utf8)
{
    std::string normalized;
    normalized.reserve(utf8.size());
    bool pendingSpace = false;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        bool blank = byte <= 0x20 || byte == 0x7F;
        // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F in UTF-8.
        const bool c1Control = byte == 0xC2 && i + 1 < utf8.size() &&
                               static_cast<unsigned char>(utf8[i + 1]) <= 0x9F &&
                               static_cast<unsigned char>(utf8[i + 1]) >= 0x80;
        if (c1Control) {
            blank = true;
            // Skips the second byte of the C1 pair.
            ++i;
        }
        if (blank) {
            // Leading blanks are dropped, and trailing ones are never written: "\t a\x01\x01b "
            // gives "a b".
            pendingSpace = !normalized.empty();
            continue;
        }
        if (pendingSpace) normalized.push_back(' ');
        pendingSpace = false;
        normalized.push_back(static_cast<char>(byte));
    }
    return normalized;
}
