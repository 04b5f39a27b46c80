// What the service answers to one request head: the web page, pictures, the
// health check, the metrics and errors, routed by the table in routes.h. Knows
// nothing of sockets, so tests and the fuzzer call it directly, the way the
// server does (tests/service/server_path.h).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "service/core/drawing_pool.h"
#include "service/core/parsed_request.h"
#include "service/core/picture.h"
#include "service/core/picture_query.h"
#include "service/core/picture_store.h"
#include "service/core/reply.h"
#include "service/core/routes.h"

// What /healthz says beyond "ok": `note`, when there is one, follows it (say,
// which optional faces are missing); while `stopping`, the answer is 503 so
// that balancers stop sending new requests here before the service stops
// listening.
struct HealthState {
    std::string_view note;
    bool stopping = false;
};

// The text of the metrics page, made when it is asked for. Without one, /metrics is 404.
using MetricsText = std::function<std::string()>;

// Answers GET and HEAD; HEAD gets the same head as GET with no body. The reply
// keeps the connection open when the request asked for that. The target has
// been read already (`parsed`, from `request`'s target): everything that needs
// no drawing (the health check, errors, cached pictures) is answered at once,
// on the calling thread. A picture not drawn yet is drawn on `drawing` and
// answered from its thread; when the drawing queue is full the answer is 503
// with Retry-After.
void AnswerRequest(const RequestHead& request, const ParsedRequest& parsed, PictureStore& pictures, DrawingPool& drawing,
                   const Respond& respond, const MetricsText& metrics = {}, HealthState health = {});
