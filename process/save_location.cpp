#include "process/save_location.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "process/program_directory.h"

namespace fs = std::filesystem;

namespace {

// GLib hands back the value between the quotes as it stands; the file is written
// for the shell (xdg-user-dirs-update quotes "\"", "\\", "$" and "`" with a
// backslash), so those escapes still need undoing.
std::string WithoutShellEscapes(const std::string& quoted)
{
    std::string plain;
    plain.reserve(quoted.size());
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        const char next = i + 1 < quoted.size() ? quoted[i + 1] : '\0';
        if (quoted[i] == '\\' && (next == '"' || next == '\\' || next == '$' || next == '`')) ++i;
        plain.push_back(quoted[i]);
    }
    return plain;
}

// "." and ".." resolved by name, doubled and trailing "/" dropped.
std::string Normalised(const std::string& path)
{
    std::string normal = fs::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

bool SmallEnoughToRead(const std::string& file)
{
    struct stat status{};
    return stat(file.c_str(), &status) != 0 || (S_ISREG(status.st_mode) && status.st_size <= kUserDirsFileLimit);
}

// The folder that user-dirs.dirs names, or the empty text when it names none.
std::string ConfiguredPicturesDirectory()
{
    const std::string userDirs = std::string(g_get_user_config_dir()) + "/user-dirs.dirs";
    if (!SmallEnoughToRead(userDirs)) return {};
    const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
    return configured ? WithoutShellEscapes(configured) : std::string();
}

bool IsWritableDirectory(const std::string& path)
{
    std::error_code error;
    return fs::is_directory(path, error) && access(path.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::string PicturesDirectory()
{
    const std::string home = Normalised(g_get_home_dir());
    std::string pictures = ConfiguredPicturesDirectory();
    pictures = Normalised(pictures.empty() ? home + "/Pictures" : pictures);
    if (pictures == home) return home;
    std::error_code error;
    fs::create_directories(pictures, error);
    return IsWritableDirectory(pictures) ? pictures : home;
}

std::string SaveDirectoryFor(const std::string& programDirectory, bool installed)
{
    if (installed) return PicturesDirectory();
    const std::string directory = programDirectory.empty() ? std::string("/") : programDirectory;
    if (access(directory.c_str(), W_OK | X_OK) == 0) return programDirectory;
    return PicturesDirectory();
}

std::string SaveDirectory()
{
    const std::string program = ProgramDirectory();
    return SaveDirectoryFor(program, IsInstalledProgram(program));
}
