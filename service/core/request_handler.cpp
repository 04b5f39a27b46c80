#include "service/core/request_handler.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "service/greeting/draw_cost.h"
#include "service/core/error_page.h"
#include "service/core/event_counters.h"
#include "service/core/metrics.h"
#include "service/core/reply_builder.h"
#include "service/core/routes.h"
#include "service/core/web_page.h"

namespace {

constexpr std::string_view kPictureCaching = "public, max-age=31536000, s-maxage=86400, immutable";

Reply PictureReply(const RequestHead& request, std::shared_ptr<const Picture> picture)
{
    // Same URL, same picture: a browser keeps it a year without asking again.
    // A new release may draw it anew, so shared caches (nginx in front) keep
    // it a day and then ask with its ETag. Errors are "no-store".
    Reply reply = StartTaggedReply(request, picture->entityTag, kPictureCaching);
    if (reply.message.result() == http::status::not_modified) return reply;
    reply.message.set(http::field::content_type, NamesOf(picture->format).mediaType);
    reply.message.set("X-Content-Type-Options", "nosniff");
    const std::string_view bytes(reinterpret_cast<const char*>(picture->bytes.data()), picture->bytes.size());
    SetReplyBody(reply, bytes, std::move(picture));
    return reply;
}

Reply HealthReply(const RequestHead& request, HealthState health)
{
    static const std::string kHealthy = "ok\n";
    static const std::string kStopping = "stopping\n";
    constexpr std::string_view kType = "text/plain; charset=utf-8";
    if (health.stopping) {
        return UncachedReply(request.version(), http::status::service_unavailable, kType, kStopping, nullptr);
    }
    if (health.note.empty()) return UncachedReply(request.version(), http::status::ok, kType, kHealthy, nullptr);
    auto body = std::make_shared<const std::string>(kHealthy + std::string(health.note));
    return UncachedReply(request.version(), http::status::ok, kType, *body, body);
}

// What a request comes to before any picture is looked at: either its answer, or
// the picture it asks for.
struct Routed {
    std::optional<Reply> answer;
    PictureRequest picture;
};

Routed RouteRequest(const RequestHead& request, const ParsedRequest& parsed, const MetricsText& metrics,
                    HealthState health = {})
{
    const unsigned version = request.version();
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
        Reply reply = MakeErrorReply(http::status::method_not_allowed, "Only GET and HEAD are served.", version);
        reply.message.set(http::field::allow, "GET, HEAD");
        return {std::move(reply), {}};
    }

    switch (parsed.route) {
    case Route::Page: return {PageReply(request, parsed), {}};
    case Route::PageFile: return {PageFileReply(request, *FindPageFile(parsed.path)), {}};
    case Route::Health: return {HealthReply(request, health), {}};
    case Route::Metrics:
        // The counters are at hand: answered at once, on the calling thread.
        if (metrics) return {MetricsReply(request, metrics()), {}};
        break;
    case Route::Picture: {
        PictureQuery query = ReadPictureQuery(parsed);
        if (!query.request) return {MakeErrorReply(http::status::bad_request, query.problem, version), {}};
        return {std::nullopt, std::move(*query.request)};
    }
    case Route::ConnectionLimit:
    case Route::Unknown: break;
    }
    return {MakeErrorReply(http::status::not_found, "There is nothing here.", version), {}};
}

Reply PictureOrFailure(const RequestHead& request, std::shared_ptr<const Picture> picture)
{
    if (picture) return PictureReply(request, std::move(picture));
    return MakeErrorReply(http::status::internal_server_error, "The picture could not be drawn.", request.version());
}

Reply BusyReply(const RequestHead& request)
{
    Reply reply = MakeErrorReply(http::status::service_unavailable, "Too many pictures are being drawn; try again shortly.",
                                 request.version());
    reply.message.set(http::field::retry_after, "1");
    return reply;
}

// The finishing touches every answer gets.
Reply Finished(const RequestHead& request, Reply reply)
{
    reply.message.keep_alive(request.keep_alive());
    if (request.method() == http::verb::head) {
        // Same head as for GET, including Content-Length, but no body bytes.
        reply.message.body() = {};
    }
    return reply;
}

}  // namespace

void AnswerRequest(const RequestHead& request, const ParsedRequest& parsed, PictureStore& pictures, DrawingPool& drawing,
                   const Respond& respond, const MetricsText& metrics, HealthState health)
{
    Routed routed = RouteRequest(request, parsed, metrics, health);
    if (routed.answer) {
        respond(Finished(request, std::move(*routed.answer)));
        return;
    }
    // What will be drawn, not the name as sent: characters that are never drawn
    // neither miss the cache nor hide the work of those that are.
    PictureRequest drawn = pictures.AsDrawn(routed.picture);
    if (auto cached = pictures.Find(drawn)) {
        respond(Finished(request, PictureReply(request, std::move(cached))));
        return;
    }
    const double work = pictures.EstimatedWork(drawn);
    auto draw = [request, picture = std::move(drawn), &pictures, respond] {
        std::shared_ptr<const Picture> drawn;
        try {
            drawn = pictures.DrawAndKeep(picture);
        } catch (const std::exception&) {
            // Reported like a picture that could not be drawn.
        }
        respond(Finished(request, PictureOrFailure(request, std::move(drawn))));
    };
    if (!drawing.TrySubmit(std::move(draw), work)) {
        Counters().drawsRefused.fetch_add(1, std::memory_order_relaxed);
        respond(Finished(request, BusyReply(request)));
    }
}
