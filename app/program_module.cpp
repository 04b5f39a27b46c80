/*
 * Loads a program module and calls its entry function. The module is looked for in the directories
 * listed in ProgramModuleDirectories, relative to the running executable's own directory.
 * ExecutableDirectory reads /proc/self/exe, and ModulePath returns the first candidate path that
 * stat finds. The file is then loaded with dlopen, and its no-argument entry function is called.
 * Every failure goes through ModuleFailure, which prints to stderr and exits with status 255.
 */
#include "app/program_module.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kFatalExitStatus = 255;

[[noreturn]] void ModuleFailure(const std::string& fileName, const std::string& why)
{
    std::fprintf(stderr, "biaobai: fatal error: %s cannot be loaded: %s\n", fileName.c_str(), why.c_str());
    std::exit(kFatalExitStatus);
}

std::string ExecutableDirectory(const char* fileName)
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    // readlink adds no terminating NUL, and a result that fills the whole buffer may be cut short,
    // so that case fails too.
    if (length <= 0 || length == static_cast<ssize_t>(sizeof path))
        ModuleFailure(fileName, "the program's own path cannot be read");
    const std::string executable(path, static_cast<std::size_t>(length));
    // Everything before the last slash: "/opt/b/bin/biaobai" gives "/opt/b/bin".
    return executable.substr(0, executable.rfind('/'));
}

// The first candidate that exists; loading it must then succeed.
std::string ModulePath(const char* fileName)
{
    const std::string directory = ExecutableDirectory(fileName);
    for (const char* const* candidate = ProgramModuleDirectories; *candidate != nullptr; ++candidate) {
        const std::string path = directory + "/" + *candidate + "/" + fileName;
        struct stat status{};
        if (stat(path.c_str(), &status) == 0) return path;
    }
    ModuleFailure(fileName, "it is not installed beside the program, in " + directory + "/" +
                                ProgramModuleDirectories[0]);
}

}  // namespace

const void* LoadProgramModule(const char* fileName, const char* entrySymbol)
{
    const std::string path = ModulePath(fileName);
    // RTLD_NOW makes an unresolved symbol fail here, through dlerror, rather than on its first
    // use.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) ModuleFailure(fileName, dlerror());
    const auto entry = reinterpret_cast<const void* (*)()>(dlsym(module, entrySymbol));
    if (entry == nullptr) ModuleFailure(fileName, path + " has no entry point");
    return entry();
}

void ProgramModuleMismatch(const char* fileName)
{
    ModuleFailure(fileName, "it belongs to another build of the program");
}
