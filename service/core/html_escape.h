// Text into HTML, for the pages the service writes.
#pragma once

#include <string>
#include <string_view>

// Escapes &, <, >, " and ', so that the text is safe both between tags and in
// an attribute value.
std::string EscapeHtml(std::string_view text);
