// The service's own web page: a form for name and message that shows the
// picture, for browsers (phones first). Its sources live in service/web/ and are
// compiled in (page_files.h). Its style and script are inline, allowed by their
// hashes in the Content-Security-Policy.
#pragma once

#include <string>
#include <string_view>

#include "service/core/page_files.h"
#include "service/core/parsed_request.h"
#include "service/core/reply.h"

// Where people reach the service ("https://example.org", no final "/"), for the
// absolute addresses of link previews; empty (the default) leaves the picture
// out of them. Set once, before the server starts.
void SetPagePublicUrl(std::string url);

// The page for GET "/" with the query of `parsed`. Without id and name it is the same page
// every time; with them (the form sent by a browser without JavaScript) it shows
// the picture they ask for, by the picture's own URL.
Reply PageReply(const RequestHead& request, const ParsedRequest& parsed);

// The manifest or an icon.
Reply PageFileReply(const RequestHead& request, const PageFile& file);

