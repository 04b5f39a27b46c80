#include "service/core/csp_hash.h"

#include <sodium.h>

std::string CspHashSource(std::string_view blockText)
{
    // Picks the fastest code for this CPU. It fails only without a source of
    // randomness, which hashing does not need.
    [[maybe_unused]] const int started = sodium_init();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(blockText.data()), blockText.size());
    char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(base64) + "'";
}
