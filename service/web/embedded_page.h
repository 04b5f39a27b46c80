// The web page's source files (index.html, page.css, page.js, the manifest and icons), compiled into the
// program by embed_files.cmake.
#pragma once

#include <string_view>

// The bytes of the file named `name`; empty when there is none.
std::string_view EmbeddedPageFile(std::string_view name);
