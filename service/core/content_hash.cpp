/*
 * Hashes bytes with XXH3 and writes the 64-bit result as fixed-width hexadecimal.
 */
#include "service/core/content_hash.h"

#include <xxhash.h>

std::uint64_t ContentHash(const void* data, std::size_t size)
{
    // The seedless variant: its output is fixed since xxHash 0.8.
    return XXH3_64bits(data, size);
}

std::string ContentHashText(const void* data, std::size_t size)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::uint64_t hash = ContentHash(data, size);
    std::string text(16, '0');
    // Fills from the last digit, four bits at a time, so leading zeros stay: 0xAB gives fourteen
    // zeros then "ab".
    for (std::size_t i = 16; i-- > 0; hash >>= 4) text[i] = kDigits[hash & 0xF];
    return text;
}
