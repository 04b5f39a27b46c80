// The parts every answer of the service shares. Beast writes the headers in the
// order they are set, so each answer sets its own after the ones made here.
#pragma once

#include <memory>
#include <string_view>

#include "service/core/reply.h"

// The start of every answer: the request's HTTP version, the status, the Date
// and Server headers.
Reply StartReply(unsigned version, http::status status);

// The start of an answer whose body has an entity tag: ETag and Cache-Control
// after Server, and 304 Not Modified when the request's If-None-Match holds the
// tag (such an answer gets no body), else 200.
Reply StartTaggedReply(const RequestHead& request, std::string_view entityTag, std::string_view cacheControl);

// The body, bytes that `owner` keeps alive (none for bytes that live as long as
// the process), and Content-Length.
void SetReplyBody(Reply& reply, std::string_view bytes, std::shared_ptr<const void> owner);

// The headers an HTML document needs against being framed, sniffed or leaking
// its address: its own Content-Security-Policy, nosniff and Referrer-Policy.
void SetDocumentSecurityHeaders(Reply& reply, std::string_view contentSecurityPolicy);

// A whole answer that no cache is to keep: Content-Type, then Cache-Control
// "no-store", then the body.
Reply UncachedReply(unsigned version, http::status status, std::string_view contentType, std::string_view bytes,
                    std::shared_ptr<const void> owner);
