// The directory that holds the program's executable, fixed at start-up, and
// whether that is the folder the program is installed into.
#pragma once

#include <string>

// The directory part of an executable's path: everything before its last "/".
// A program in "/" has the empty directory text.
std::string DirectoryOf(const std::string& executablePath);

// Works out the program's directory from /proc/self/exe and makes it the working
// directory. Returns false when the executable's path cannot be read.
bool PrepareProcess();

// The program's directory, without a trailing "/". Bytes as the file system has
// them; GBK and UTF-8 names pass unchanged.
std::string ProgramDirectory();

// The executable's directory read afresh from /proc/self/exe, for code that may
// run before PrepareProcess(); empty when it cannot be read.
std::string ExecutableDirectory();

// True when `programDirectory` is the folder the build installs its programs into
// (<bindir>, /usr/bin for the packages): such a program neither saves beside
// itself nor looks for modules anywhere but in its installed folder. A copy run
// from a folder of its own (a build tree, an unpacked archive) is not installed.
bool IsInstalledProgram(const std::string& programDirectory);
