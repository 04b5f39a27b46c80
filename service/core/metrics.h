// What operators scrape from GET /metrics: counters kept while the service runs,
// written in the Prometheus text exposition format (version 0.0.4).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "service/core/reply.h"
#include "service/core/routes.h"

// Values read when the page is made rather than counted here.
struct MetricsSnapshot {
    std::uint64_t picturesDrawn = 0;
    std::uint64_t cacheHits = 0;
    std::uint64_t cacheBytes = 0;
    std::uint64_t cachePictures = 0;
    std::uint64_t openConnections = 0;
    std::uint64_t largePicturesDrawn = 0;  // of picturesDrawn, those at scale 2
    std::uint64_t cardsDrawn = 0;          // of picturesDrawn, the cards
};

// Counts answered requests. Safe to use from every I/O thread at once.
class RequestMetrics {
public:
    // Upper bounds of the latency histogram's buckets, in seconds; +Inf follows.
    static constexpr std::array<double, 14> kLatencyBounds{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                           0.1,    0.25,  0.5,    1,     2.5,   5,    10};

    // One answered request to a path of `route`.
    void Count(Route route, unsigned status, double milliseconds);

    // The whole exposition text.
    std::string Render(const MetricsSnapshot& snapshot) const;

private:
    // Indexed by status code; anything outside 100..599 is counted under 0.
    std::array<std::atomic<std::uint64_t>, 600> byStatus_{};
    std::array<std::atomic<std::uint64_t>, kLatencyBounds.size() + 1> latencyBuckets_{};  // not cumulative
    std::atomic<std::uint64_t> latencyNanoseconds_{0};
    std::atomic<std::uint64_t> requests_{0};
    std::array<std::atomic<std::uint64_t>, kRouteCount> byRoute_{};
};

// The answer to GET /metrics, carrying `text`.
Reply MetricsReply(const RequestHead& request, std::string text);
