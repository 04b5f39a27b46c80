#include "service/core/request_framing.h"

namespace {

// Beast has checked that Content-Length is a number (and that repeated fields
// agree), so anything but zeros announces a body.
bool AnnouncesLength(std::string_view contentLength)
{
    return contentLength.find_first_not_of('0') != std::string_view::npos;
}

}  // namespace

std::optional<std::string_view> FramingFault(const RequestHead& request)
{
    if (request.count(http::field::transfer_encoding) > 0) return "A request body is not accepted.";
    if (AnnouncesLength(request[http::field::content_length])) return "A request body is not accepted.";
    // HTTP/1.0 may leave Host out, but no version may send two: which of them
    // names the site is then a guess.
    const std::size_t hosts = request.count(http::field::host);
    if (hosts > 1 || (request.version() >= 11 && hosts != 1)) return "The request needs exactly one Host field.";
    return std::nullopt;
}
