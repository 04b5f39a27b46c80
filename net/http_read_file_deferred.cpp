// HttpReadFile for the window program: the first call loads the HTTP module from
// the program's own lib directory and every call goes on to the module's fetch,
// which sends exactly the request that a statically linked fetch would.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/http_module.h"
#include "net/http_module_directories.h"
#include "net/http_read_file.h"

namespace {

constexpr int kFatalExitStatus = 255;

// A program without its fetch cannot go on: it says so and ends, as on any fatal error.
[[noreturn]] void ModuleFailure(const std::string& why)
{
    std::fprintf(stderr, "biaobai: fatal error: the HTTP module cannot be loaded: %s\n", why.c_str());
    std::exit(kFatalExitStatus);
}

std::string ExecutableDirectory()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || length == static_cast<ssize_t>(sizeof path)) ModuleFailure("/proc/self/exe cannot be read");
    const std::string executable(path, static_cast<std::size_t>(length));
    return executable.substr(0, executable.rfind('/'));
}

// The first candidate that exists; loading it must then succeed.
std::string ModulePath()
{
    const std::string directory = ExecutableDirectory();
    for (const char* const* candidate = HttpModuleDirectories; *candidate != nullptr; ++candidate) {
        const std::string path = directory + "/" + *candidate + "/" + kHttpModuleFileName;
        struct stat status{};
        if (stat(path.c_str(), &status) == 0) return path;
    }
    return {};
}

decltype(HttpModuleEntry::readFile) LoadModule()
{
    const std::string path = ModulePath();
    if (path.empty()) ModuleFailure(std::string(kHttpModuleFileName) + " is not installed next to the program");
    // Never closed: the fetch's client state lives until the process exits.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) ModuleFailure(dlerror());
    const auto entryPoint = reinterpret_cast<const HttpModuleEntry* (*)()>(dlsym(module, kHttpModuleEntrySymbol));
    if (entryPoint == nullptr) ModuleFailure(path + " has no entry point");
    const HttpModuleEntry* entry = entryPoint();
    if (entry == nullptr || entry->interfaceVersion != kHttpModuleInterfaceVersion || entry->readFile == nullptr)
        ModuleFailure(path + " belongs to another build of the program");
    return entry->readFile;
}

}  // namespace

ByteSet HttpReadFile(const Text& url)
{
    static const auto readFile = LoadModule();
    return readFile(url);
}
