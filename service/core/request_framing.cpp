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
    if (request.version() >= 11 && request.count(http::field::host) != 1) {
        return "The request needs exactly one Host field.";
    }
    return std::nullopt;
}
