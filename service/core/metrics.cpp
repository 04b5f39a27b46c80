/*
 * Counts answered requests in relaxed atomics, by route, by status code and in a latency
 * histogram, so Count may run on many threads at once. Render reads each counter on its own and
 * writes them as Prometheus text, together with values handed in as a snapshot and the event
 * counters shared across the process. The result is therefore not one instant's view, but the
 * histogram's +Inf bucket and its _count come from the same reads. MetricsReply wraps the rendered
 * text in an uncached 200 answer.
 */
#include "service/core/metrics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "service/core/event_counters.h"
#include "service/core/reply_builder.h"
#include "service/greeting/greetings.h"

namespace {

std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// Writes the HELP and TYPE lines that head each metric family, once, before its samples.
void Family(std::string& out, std::string_view name, std::string_view type, std::string_view help)
{
    out.append("# HELP ").append(name).append(" ").append(help).append("\n");
    out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

void Sample(std::string& out, std::string_view name, std::uint64_t value)
{
    out.append(name).append(" ").append(std::to_string(value)).append("\n");
}

}  // namespace

void RequestMetrics::Count(Route route, unsigned status, double milliseconds)
{
    byRoute_[static_cast<std::size_t>(route)].fetch_add(1, std::memory_order_relaxed);
    // Codes outside 100..599, such as 42 or 700, go to slot 0, since byStatus_ has 600 slots.
    const std::size_t index = status >= 100 && status < byStatus_.size() ? status : 0;
    byStatus_[index].fetch_add(1, std::memory_order_relaxed);

    // A zero or negative time counts as 0 s and lands in the first bucket.
    const double seconds = milliseconds > 0 ? milliseconds / 1000 : 0;
    // Finds the first bound not below the time: 3 ms is 0.003 s, which passes 0.0005, 0.001 and
    // 0.0025 and stops at bucket 3 (0.005). Anything over 10 s reaches index 14, the +Inf slot.
    std::size_t bucket = 0;
    while (bucket < kLatencyBounds.size() && seconds > kLatencyBounds[bucket]) ++bucket;
    latencyBuckets_[bucket].fetch_add(1, std::memory_order_relaxed);
    // The sum is kept in whole nanoseconds so that it fits an integer atomic: 3 ms adds 3000000.
    latencyNanoseconds_.fetch_add(static_cast<std::uint64_t>(std::llround(seconds * 1e9)), std::memory_order_relaxed);
    requests_.fetch_add(1, std::memory_order_relaxed);
}

std::string RequestMetrics::Render(const MetricsSnapshot& snapshot) const
{
    std::string out;
    Family(out, "biaobai_http_requests_total", "counter", "HTTP requests answered, by status code.");
    // Codes never seen are left out; slot 0 is written as code="other".
    for (std::size_t status = 0; status < byStatus_.size(); ++status) {
        const std::uint64_t count = byStatus_[status].load(std::memory_order_relaxed);
        if (count == 0) continue;
        const std::string code = status == 0 ? "other" : std::to_string(status);
        out.append("biaobai_http_requests_total{code=\"").append(code).append("\"} ");
        out.append(std::to_string(count)).append("\n");
    }

    // People in browsers (the page and its files) apart from the pictures that
    // windows, pages and proxies fetch.
    Family(out, "biaobai_http_requests_by_route_total", "counter",
           "HTTP requests answered, by what was asked for: page, page_file, picture, health, metrics or other; "
           "connection_limit for connections turned away at the connection limit before their request was read.");
    // Every route is written, even with a count of zero.
    for (std::size_t route = 0; route < byRoute_.size(); ++route) {
        out.append("biaobai_http_requests_by_route_total{route=\"").append(RouteLabel(static_cast<Route>(route)));
        out.append("\"} ").append(std::to_string(byRoute_[route].load(std::memory_order_relaxed))).append("\n");
    }

    // Read the buckets first and take the count from them, so that a request
    // counted meanwhile cannot make +Inf disagree with _count.
    Family(out, "biaobai_http_request_duration_seconds", "histogram",
           "Time from the start of a request to its answer written.");
    // Buckets are stored apart and summed here into Prometheus's cumulative counts: with 2 in
    // bucket 0 and 3 in bucket 1, le="0.0005" shows 2 and le="0.001" shows 5.
    std::uint64_t cumulative = 0;
    for (std::size_t bucket = 0; bucket < latencyBuckets_.size(); ++bucket) {
        cumulative += latencyBuckets_[bucket].load(std::memory_order_relaxed);
        // The last slot has no bound in kLatencyBounds and is labelled +Inf.
        const std::string bound = bucket < kLatencyBounds.size() ? Number(kLatencyBounds[bucket]) : "+Inf";
        out.append("biaobai_http_request_duration_seconds_bucket{le=\"").append(bound).append("\"} ");
        out.append(std::to_string(cumulative)).append("\n");
    }
    out.append("biaobai_http_request_duration_seconds_sum ")
        .append(Number(static_cast<double>(latencyNanoseconds_.load(std::memory_order_relaxed)) / 1e9))
        .append("\n");
    Sample(out, "biaobai_http_request_duration_seconds_count", cumulative);

    Family(out, "biaobai_pictures_drawn_total", "counter", "Pictures drawn (not taken from the cache).");
    Sample(out, "biaobai_pictures_drawn_total", snapshot.picturesDrawn);
    // A scale-2 picture is four times the pixels and about four times the work.
    Family(out, "biaobai_pictures_drawn_by_scale_total", "counter",
           "Pictures drawn, by scale: 1 for 752x288, 2 for 1504x576.");
    // Cards and scale-2 pictures are both parts of picturesDrawn. Clamping each keeps the scale-1
    // remainder from wrapping below zero when the parts exceed the whole: with 10 drawn, 3 cards
    // and 9 large, large becomes 7 and scale 1 shows 0.
    const std::uint64_t cards = std::min(snapshot.cardsDrawn, snapshot.picturesDrawn);
    const std::uint64_t large = std::min(snapshot.largePicturesDrawn, snapshot.picturesDrawn - cards);
    out.append("biaobai_pictures_drawn_by_scale_total{scale=\"1\"} ")
        .append(std::to_string(snapshot.picturesDrawn - cards - large))
        .append("\n");
    out.append("biaobai_pictures_drawn_by_scale_total{scale=\"2\"} ").append(std::to_string(large)).append("\n");
    // A card (1200x630, encoded whole) costs several scale-2 pictures.
    Family(out, "biaobai_cards_drawn_total", "counter", "Cards for link previews drawn (1200x630), not counted by scale.");
    Sample(out, "biaobai_cards_drawn_total", cards);
    Family(out, "biaobai_cache_hits_total", "counter", "Picture requests answered from the cache.");
    Sample(out, "biaobai_cache_hits_total", snapshot.cacheHits);
    Family(out, "biaobai_cache_bytes", "gauge", "Bytes of the pictures in the cache.");
    Sample(out, "biaobai_cache_bytes", snapshot.cacheBytes);
    Family(out, "biaobai_cache_pictures", "gauge", "Pictures in the cache.");
    Sample(out, "biaobai_cache_pictures", snapshot.cachePictures);
    Family(out, "biaobai_designs_loaded", "gauge", "Designs read from the designs directory at start.");
    // Counted from the loaded greetings themselves rather than from the snapshot.
    Sample(out, "biaobai_designs_loaded", static_cast<std::uint64_t>(LoadedGreetings().size()));
    Family(out, "biaobai_open_connections", "gauge", "Client connections open now.");
    Sample(out, "biaobai_open_connections", snapshot.openConnections);

    const EventCounters& events = Counters();
    // Each event counter is held by reference together with its name and help, so the loop below
    // writes one family and one sample for each.
    const struct {
        std::string_view name;
        const std::atomic<std::uint64_t>& value;
        std::string_view help;
    } counters[] = {
        {"biaobai_connections_evicted_total", events.connectionsEvicted,
         "Idle connections closed to make room for a new client."},
        {"biaobai_connections_refused_total", events.connectionsRefused,
         "Connections turned away with 503 because every slot had a request in progress."},
        {"biaobai_draws_refused_total", events.drawsRefused,
         "Picture requests answered 503 because the drawing queue was full."},
        {"biaobai_qt_messages_total", events.qtMessages, "Messages Qt reported while drawing."},
        {"biaobai_qt_messages_dropped_total", events.qtMessagesDropped,
         "Qt messages left out of the system log by its rate limit."},
        {"biaobai_log_lines_dropped_total", events.logLinesDropped,
         "Request log lines dropped because the log's reader fell behind."},
        {"biaobai_connections_failed_total", events.connectionsFailed,
         "Connections closed because handling them failed, as when memory ran out."},
    };
    for (const auto& counter : counters) {
        Family(out, counter.name, "counter", counter.help);
        Sample(out, counter.name, counter.value.load(std::memory_order_relaxed));
    }
    return out;
}

// The text moves into a shared string, and the reply gets both a view of its bytes and the pointer
// that owns them.
Reply MetricsReply(const RequestHead& request, std::string text)
{
    auto body = std::make_shared<const std::string>(std::move(text));
    return UncachedReply(request.version(), http::status::ok, "text/plain; version=0.0.4; charset=utf-8", *body, body);
}
