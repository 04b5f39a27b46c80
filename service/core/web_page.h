// The service's own web page: a form for name and message that shows the
// picture, for browsers (phones first). Its sources live in service/web/ and are
// compiled in. Its style and script are inline, allowed by their hashes in the
// Content-Security-Policy; the manifest and icons are served under names that
// carry a hash of their content, so browsers may keep them for a year.
#pragma once

#include <string>
#include <string_view>

#include "service/core/parsed_request.h"
#include "service/core/reply.h"

// One file as served: its body and the headers that belong to it.
struct PageFile {
    std::string path;
    std::string contentType;
    std::string cacheControl;
    std::string body;
    std::string entityTag;
};

// The manifest or icon served at `path`, or null.
const PageFile* FindPageFile(std::string_view path);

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

