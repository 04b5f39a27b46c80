/*
 * Builds a small HTML error page, with the status code and reason as its title and the escaped
 * problem text as its paragraph, and returns it as an uncached reply under a policy that lets the
 * page load nothing.
 */
#include "service/core/error_page.h"
#include "service/core/html_escape.h"
#include "service/core/reply_builder.h"

namespace {

// An error page is markup alone: no style, no script, nothing to load or send.
constexpr std::string_view kErrorPagePolicy =
    "default-src 'none'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

}  // namespace

Reply MakeErrorReply(http::status status, std::string_view problem, unsigned version)
{
    // For example, a 404 status gives the title "404 Not Found".
    const std::string title =
        std::to_string(static_cast<unsigned>(status)) + " " + std::string(http::obsolete_reason(status));
    auto page = std::make_shared<std::string>(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title + "</title></head>\n<body><h1>" +
        title + "</h1><p>" + EscapeHtml(problem) + "</p></body></html>\n");

    Reply reply = UncachedReply(version, status, "text/html; charset=utf-8", *page, page);
    SetDocumentSecurityHeaders(reply, kErrorPagePolicy);
    return reply;
}
