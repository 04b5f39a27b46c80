#include "process/program_directory.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "process/program_layout.h"

namespace {
std::string programDirectory;

std::string RealPath(const char* path)
{
    const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path, nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}
}  // namespace

std::string DirectoryOf(const std::string& executablePath)
{
    // GBK trail bytes and UTF-8 continuation bytes never equal "/", so a byte
    // search finds the separator exactly.
    const auto cut = executablePath.rfind('/');
    return cut == std::string::npos ? std::string() : executablePath.substr(0, cut);
}

std::string ExecutableDirectory()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || length == static_cast<ssize_t>(sizeof path)) return {};
    const std::string directory = DirectoryOf(std::string(path, static_cast<std::size_t>(length)));
    return directory.empty() ? std::string("/") : directory;
}

bool PrepareProcess()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || length == static_cast<ssize_t>(sizeof path)) return false;
    programDirectory = DirectoryOf(std::string(path, static_cast<std::size_t>(length)));
    const std::string workingDirectory = programDirectory.empty() ? std::string("/") : programDirectory;
    return chdir(workingDirectory.c_str()) == 0;
}

std::string ProgramDirectory()
{
    return programDirectory;
}

bool IsInstalledProgram(const std::string& directory)
{
    // /proc/self/exe names the file with every link resolved, so the installed
    // folder is compared resolved too (/bin is a link to /usr/bin, say).
    const std::string installed = RealPath(kProgramLayout.installedProgramDirectory);
    const std::string here = RealPath(directory.empty() ? "/" : directory.c_str());
    return !installed.empty() && installed == here;
}
