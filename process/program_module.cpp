/*
 * Finds, checks and loads a module library and runs its entry function. LoadProgramModule takes
 * the first folder from ModuleDirectories that holds the file, refuses it when
 * UntrustedModuleReason gives a reason, then opens it and calls the entry symbol. Every failure
 * goes through ModuleFailure, which prints to stderr and exits with status 255.
 */
#include "process/program_module.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "process/program_directory.h"
#include "process/program_layout.h"

namespace {

constexpr int kFatalExitStatus = 255;

[[noreturn]] void ModuleFailure(const std::string& fileName, const std::string& why)
{
    std::fprintf(stderr, "biaobai: fatal error: %s cannot be loaded: %s\n", fileName.c_str(), why.c_str());
    std::exit(kFatalExitStatus);
}

// Folders to look in, in order.
std::vector<std::string> ModuleDirectories(const char* fileName)
{
    const std::string directory = ExecutableDirectory();
    if (directory.empty()) ModuleFailure(fileName, "the program's own path cannot be read");
    if (IsInstalledProgram(directory)) return {kProgramLayout.installedModuleDirectory};
    std::vector<std::string> directories;
    for (const char* beside : kProgramLayout.besideModuleDirectories) directories.push_back(directory + "/" + beside);
    return directories;
}

bool OthersMayWrite(const struct stat& status)
{
    // A file or folder owned by anyone but root or the effective user counts as writable by
    // others, whatever its mode bits.
    const bool trustedOwner = status.st_uid == 0 || status.st_uid == geteuid();
    return !trustedOwner || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace

std::string UntrustedModuleReason(const std::string& path)
{
    struct stat file{};
    // lstat does not follow a symbolic link, so a link in the module's place is refused as not a
    // regular file.
    if (lstat(path.c_str(), &file) != 0) return path + " cannot be read";
    if (!S_ISREG(file.st_mode)) return path + " is not a regular file";
    if (OthersMayWrite(file)) return path + " can be changed by other users";
    const std::string folder = path.substr(0, path.rfind('/'));
    struct stat directory{};
    if (stat(folder.empty() ? "/" : folder.c_str(), &directory) != 0) return folder + " cannot be read";
    // A folder that others may write lets them put a file of their own in the
    // module's place.
    if (OthersMayWrite(directory)) return folder + " can be changed by other users";
    return {};
}

const void* LoadProgramModule(const char* fileName, const char* entrySymbol)
{
    const std::vector<std::string> directories = ModuleDirectories(fileName);
    std::string path;
    for (const std::string& directory : directories) {
        const std::string candidate = directory + "/" + fileName;
        struct stat status{};
        // Only existence is tested here: the first name found is taken even if it then fails the
        // checks, and later folders are not tried.
        if (lstat(candidate.c_str(), &status) == 0) {
            path = candidate;
            break;
        }
    }
    if (path.empty()) ModuleFailure(fileName, "it is not installed in " + directories.front());
    if (const std::string why = UntrustedModuleReason(path); !why.empty()) ModuleFailure(fileName, why);

    // RTLD_NOW resolves every symbol at load time, so a missing one fails here rather than on
    // first use; RTLD_LOCAL keeps the module's symbols from later loaded libraries.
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
