// Where an executable looks for the HTTP module: directories relative to its own,
// tried in order, ending with nullptr. Each executable compiles its own list in
// (biaobai_http_module_directories in net/CMakeLists.txt): the installed layout
// first, then the build tree.
#pragma once

extern const char* const HttpModuleDirectories[];
