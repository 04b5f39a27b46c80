// A hash of bytes for entity tags and versioned file names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// XXH3, 64 bits: stable across builds and machines (unlike std::hash), so that
// every instance behind one proxy gives the same tags, and fast enough to hash
// every new picture (about 55 KB) in a few microseconds.
std::uint64_t ContentHash(const void* data, std::size_t size);

// The hash as 16 lower-case hexadecimal digits.
std::string ContentHashText(const void* data, std::size_t size);
