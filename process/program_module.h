// Parts of the program that live in modules of their own, in the program's lib
// directory, and are loaded when first needed, so that the window starts without
// the libraries behind them: the HTTP fetch (libcurl and its TLS stack) and the
// picture decoders (libjpeg, giflib, libpng).
#pragma once

#include <string>

// Loads the module `fileName` and returns what its extern "C" entry function
// `entrySymbol` (no arguments) hands back. A module that cannot be found or loaded
// is a fatal error: the program cannot go on without one of its parts. The module
// stays loaded until the process exits.
//
// An installed program looks only in its installed module folder; a copy run from
// a folder of its own looks beside itself (program_layout.h). Either way a module
// file that is not a regular file, or that it or its folder can be written by
// anyone but its owner, root or the user running the program, is refused.
const void* LoadProgramModule(const char* fileName, const char* entrySymbol);

// For an entry that turns out to belong to another build of the program.
[[noreturn]] void ProgramModuleMismatch(const char* fileName);

// Why `path` may not be loaded as a module (see above); empty when it may.
std::string UntrustedModuleReason(const std::string& path);
