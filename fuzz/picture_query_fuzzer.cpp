// Any query string: either a clean request or a stated problem, never both.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "service/core/parsed_request.h"
#include "service/core/picture_query.h"
#include "service/designs/design_folder.h"
#include "service/greeting/utf8.h"

// Loads the designs' greetings once before any input, so that FindGreeting has them to check ids
// against.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const DesignsReading designs = ReadDesigns(BIAOBAI_DESIGNS_DIR);
    if (!designs.fault.empty()) std::abort();
    LoadGreetings(GreetingsOf(designs.designs));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view query(reinterpret_cast<const char*>(data), size);
    // The input becomes the query after "?" in a request for kPicturePath, as the server's parser
    // would see it.
    const PictureQuery parsed = ReadPictureQuery(ParseRequestTarget(std::string(kPicturePath) + "?" + std::string(query)));
    // Exactly one of a request and a problem must come out.
    if (parsed.request.has_value() == !parsed.problem.empty()) std::abort();
    if (!parsed.request) return 0;

    const PictureRequest& request = *parsed.request;
    if (!FindGreeting(request.templateId)) std::abort();
    // Scale must lie in 1..kLargestPictureScale, and a card only at scale 1: card with scale 2
    // aborts.
    if (request.scale < 1 || request.scale > kLargestPictureScale || (request.card && request.scale != 1)) std::abort();
    if (!IsValidUtf8(request.name)) std::abort();
    // The name must already be normalised, so normalising it again changes nothing.
    if (NormalizeName(request.name) != request.name) std::abort();
    if (!request.name.empty() && (request.name.front() == ' ' || request.name.back() == ' ')) std::abort();
    // No control bytes: anything below 0x20, or 0x7F, aborts; UTF-8 bytes 0x80 and above pass
    // because of the unsigned cast.
    for (char c : request.name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
    }
    return 0;
}
