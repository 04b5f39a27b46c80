// Percent-encoding of bytes for the query of a URL.
#pragma once

#include <string_view>

#include "encoding/text.h"

// Whether the 64 unreserved bytes A-Z, a-z, 0-9, "-" and "." stand as
// themselves or are encoded like every other byte.
enum class UnreservedBytes { Keep, Encode };

// Writes each byte of `bytes` (all of them, zero bytes too) as "%" and two
// upper-case hexadecimal digits, but for the unreserved bytes when they are
// kept. "_" and "~" are always encoded, unlike in RFC 3986.
Text PercentEncode(std::string_view bytes, UnreservedBytes unreserved = UnreservedBytes::Keep);
