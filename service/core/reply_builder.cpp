/*
 * Builds replies in header order. StartReply sets Date and Server first, StartTaggedReply adds the
 * conditional status, ETag and Cache-Control, and SetReplyBody attaches a borrowed body whose
 * owner travels in the Reply.
 */
#include "service/core/reply_builder.h"

#include <utility>

#include "service/core/entity_tag.h"
#include "service/core/http_date.h"

Reply StartReply(unsigned version, http::status status)
{
    Reply reply;
    reply.message.version(version);
    reply.message.result(status);
    reply.message.set(http::field::date, HttpDateNow());
    reply.message.set(http::field::server, "biaobai-service");
    return reply;
}

Reply StartTaggedReply(const RequestHead& request, std::string_view entityTag, std::string_view cacheControl)
{
    const bool unchanged = MatchesEntityTag(request[http::field::if_none_match], entityTag);
    // A 304 still carries ETag and Cache-Control, so caches can refresh what they keep.
    Reply reply = StartReply(request.version(), unchanged ? http::status::not_modified : http::status::ok);
    reply.message.set(http::field::etag, entityTag);
    reply.message.set(http::field::cache_control, cacheControl);
    return reply;
}

void SetReplyBody(Reply& reply, std::string_view bytes, std::shared_ptr<const void> owner)
{
    // The span only points at the bytes; `owner`, set below, is what keeps them alive.
    reply.message.body() = {bytes.data(), bytes.size()};
    // Sets Content-Length from the span's size, so it must run after the body is set.
    reply.message.prepare_payload();
    reply.owner = std::move(owner);
}

void SetDocumentSecurityHeaders(Reply& reply, std::string_view contentSecurityPolicy)
{
    reply.message.set("Content-Security-Policy", contentSecurityPolicy);
    reply.message.set("X-Content-Type-Options", "nosniff");
    reply.message.set("Referrer-Policy", "no-referrer");
}

Reply UncachedReply(unsigned version, http::status status, std::string_view contentType, std::string_view bytes,
                    std::shared_ptr<const void> owner)
{
    Reply reply = StartReply(version, status);
    reply.message.set(http::field::content_type, contentType);
    reply.message.set(http::field::cache_control, "no-store");
    SetReplyBody(reply, bytes, std::move(owner));
    return reply;
}
