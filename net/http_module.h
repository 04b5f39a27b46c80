// The HTTP fetch as a module of its own (biaobai-http.so), loaded by the first
// fetch: starting the window then does not load libcurl and the TLS, Kerberos and
// LDAP libraries behind it.
#pragma once

#include "encoding/text.h"

// What the module hands the program. Module and program come from one source
// tree and one compiler, so C++ values cross; the version turns away a module
// left behind by another build.
struct HttpModuleEntry {
    int interfaceVersion;
    ByteSet (*readFile)(const Text& url);
};

inline constexpr int kHttpModuleInterfaceVersion = 1;
inline constexpr char kHttpModuleFileName[] = "biaobai-http.so";
// extern "C" function without arguments that returns const HttpModuleEntry*.
inline constexpr char kHttpModuleEntrySymbol[] = "BiaobaiHttpModuleEntry";
