// A hash of bytes for entity tags and versioned file names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// 64-bit FNV-1a: stable across builds and machines, unlike std::hash, so that
// every instance behind one proxy gives the same tags.
inline std::uint64_t ContentHash(const void* data, std::size_t size)
{
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001B3ULL;
    }
    return hash;
}

// The hash as 16 lower-case hexadecimal digits.
inline std::string ContentHashText(const void* data, std::size_t size)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::uint64_t hash = ContentHash(data, size);
    std::string text(16, '0');
    for (std::size_t i = 16; i-- > 0; hash >>= 4) text[i] = kDigits[hash & 0xF];
    return text;
}
