// The server's own way to an answer, for the tests and the fuzzer that have no
// socket: the request's target read once, then AnswerRequest with a picture
// store over `maker` (cache first) and a drawing pool of its own (where a full
// queue is a 503), as the server does; Answer waits for the answer.
#pragma once

#include <cstddef>
#include <future>
#include <memory>
#include <utility>

#include "service/core/drawing_pool.h"
#include "service/core/parsed_request.h"
#include "service/core/picture_store.h"
#include "service/core/request_handler.h"

class ServerPath {
public:
    explicit ServerPath(PictureMaker& maker, std::size_t cacheBytes = std::size_t{1} << 20, int threads = 1)
        : store_(cacheBytes, maker), drawing_(threads, kQueuedDrawMillisecondsPerThread * threads)
    {
    }

    Reply Answer(const RequestHead& request, const MetricsText& metrics = {}, HealthState health = {})
    {
        // Shared with the drawing thread, which may still be inside set_value
        // when the answer is taken here.
        auto answered = std::make_shared<std::promise<Reply>>();
        std::future<Reply> answer = answered->get_future();
        AnswerRequest(request, ParseRequestTarget(request.target()), store_, drawing_,
                      [answered](Reply reply) { answered->set_value(std::move(reply)); }, metrics, health);
        return answer.get();
    }

    PictureStore& Store() { return store_; }
    DrawingPool& Drawing() { return drawing_; }

private:
    PictureStore store_;
    DrawingPool drawing_;
};
