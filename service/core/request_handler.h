// What the service answers to one request head: pictures, the health check and
// errors. Knows nothing of sockets, so tests and the fuzzer call it directly.
#pragma once

#include <functional>
#include <memory>

#include "service/core/drawing_pool.h"
#include "service/core/picture.h"
#include "service/core/picture_query.h"
#include "service/core/picture_store.h"
#include "service/core/reply.h"

inline constexpr std::string_view kPicturePath = "/zb/hf/toutu.php";
inline constexpr std::string_view kHealthPath = "/healthz";

// Gives the picture for a request, drawing it when needed. May throw.
using PictureSource = std::function<std::shared_ptr<const Picture>(const PictureRequest&)>;

// Answers GET and HEAD; HEAD gets the same head as GET with no body. The reply
// keeps the connection open when the request asked for that.
Reply AnswerRequest(const RequestHead& request, const PictureSource& pictures);

// The same answers, for the server: everything that needs no drawing (the health
// check, errors, cached pictures) is answered at once, on the calling thread. A
// picture not drawn yet is drawn on `drawing` and answered from its thread; when
// the drawing queue is full the answer is 503 with Retry-After.
void AnswerRequest(const RequestHead& request, PictureStore& pictures, DrawingPool& drawing, const Respond& respond);
