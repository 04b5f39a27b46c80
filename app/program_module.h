// Parts of the program that live in modules of their own, in the program's lib
// directory, and are loaded when first needed, so that the window starts without
// the libraries behind them: the HTTP fetch (libcurl and its TLS stack) and the
// picture decoders (libjpeg, giflib, libpng).
#pragma once

// Loads the module `fileName` and returns what its extern "C" entry function
// `entrySymbol` (no arguments) hands back. A module that cannot be found or loaded
// is a fatal error: the program cannot go on without one of its parts. The module
// stays loaded until the process exits.
const void* LoadProgramModule(const char* fileName, const char* entrySymbol);

// For an entry that turns out to belong to another build of the program.
[[noreturn]] void ProgramModuleMismatch(const char* fileName);

// Where an executable looks for the modules: directories relative to its own,
// tried in order, ending with nullptr. Each executable compiles its own list in
// (biaobai_program_modules() in app/CMakeLists.txt): the installed layout first,
// then the build tree.
extern const char* const ProgramModuleDirectories[];
