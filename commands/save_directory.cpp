/*
 * Chooses the folder for saved pictures: the program's own folder when files can be created in it,
 * otherwise the XDG pictures folder under the user's home, created when missing. The home comes
 * from HOME when that is absolute, else from the password entry, else it is the root folder.
 */
#include "commands/save_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

Text HomeDirectory()
{
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return home;
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? Text(entry->pw_dir) : Text("/");
}

// The value of XDG_PICTURES_DIR in user-dirs.dirs: a quoted absolute path or one
// that starts with $HOME/, as xdg-user-dirs-update writes it.
std::optional<Text> ConfiguredPicturesDirectory(const Text& home)
{
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const Text config = configHome && *configHome == '/' ? Text(configHome) : home + "/.config";
    std::ifstream file(config + "/user-dirs.dirs");
    const std::string key = "XDG_PICTURES_DIR=\"";
    std::optional<Text> found;
    // Every line is read and the last matching one wins. With home /home/a, "$HOME/Bilder" becomes
    // /home/a/Bilder and a bare "$HOME" the home itself.
    for (std::string line; std::getline(file, line);) {
        if (line.compare(0, key.size(), key) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
        const Text value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value == "$HOME" || value.compare(0, 6, "$HOME/") == 0) {
            found = home + value.substr(5);
        } else if (!value.empty() && value.front() == '/') {
            found = value;
        }
    }
    return found;
}

Text WithoutTrailingSlashes(Text path)
{
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

Text SaveDirectory(const Text& programDirectory)
{
    const Text directory = programDirectory.empty() ? Text("/") : programDirectory;
    // Both write and search permission are needed to create a file inside the folder.
    if (access(directory.c_str(), W_OK | X_OK) == 0) return programDirectory;
    return PicturesDirectory();
}

Text PicturesDirectory()
{
    const Text home = WithoutTrailingSlashes(HomeDirectory());
    const Text pictures = WithoutTrailingSlashes(ConfiguredPicturesDirectory(home).value_or(home + "/Pictures"));
    if (pictures == home) return home;
    std::error_code error;
    // A failure to create is not reported here; the directory test below decides, falling back to
    // the home.
    fs::create_directories(fs::path(pictures), error);
    return fs::is_directory(fs::path(pictures), error) ? pictures : home;
}
