// Whether a request head leaves the connection in a state the service can go on
// from. The service takes no request bodies, so a head that announces one, in
// any way, cannot be followed safely: where its body ends is then a guess, and a
// wrong guess reads body bytes as the next request.
#pragma once

#include <optional>
#include <string_view>

#include "service/core/reply.h"

// Why the request must get 400 and its connection must close; nullopt when it
// is fine. Refused: any Transfer-Encoding, a Content-Length above 0, more than
// one Host field, and an HTTP/1.1 request without one.
std::optional<std::string_view> FramingFault(const RequestHead& request);
