/*
 * Checks where saved pictures go. The program directory is used when it is writable; otherwise the
 * user's pictures folder from user-dirs.dirs, created on demand; or the home itself when that
 * folder cannot be made. Each test gets a temporary folder with its own home; HOME points there
 * and XDG_CONFIG_HOME is cleared, so user-dirs.dirs is read from home/.config unless a test sets
 * the variable.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "commands/save_directory.h"
#include "support/temporary_folder.h"

namespace fs = std::filesystem;

namespace {

// A fresh directory with a home of its own in it; HOME and XDG_CONFIG_HOME point
// there while the test runs.
class SaveDirectoryTest : public TemporaryFolderTest {
protected:
    void SetUp() override
    {
        TemporaryFolderTest::SetUp();
        root_ = Folder();
        home_ = root_ / "home";
        fs::create_directory(home_);
        setenv("HOME", home_.c_str(), 1);
        // Clearing XDG_CONFIG_HOME keeps a value inherited from the runner from moving the config
        // lookup away from the test home.
        unsetenv("XDG_CONFIG_HOME");
    }
    void WriteUserDirs(const std::string& line)
    {
        fs::create_directories(home_ / ".config");
        // A comment line comes first, so the reader has to skip comment lines before finding the
        // setting.
        std::ofstream(home_ / ".config" / "user-dirs.dirs") << "# written by a test\n" << line << "\n";
    }

    fs::path root_;
    fs::path home_;
};

// SaveDirectory as an ordinary user sees it: root may write anywhere, so a
// root test asks from a child that has become nobody.
std::string SaveDirectoryAsUser(const fs::path& programDirectory, const fs::path& home)
{
    int out[2];
    if (pipe(out) != 0) return "pipe failed";
    // The child works out the answer and writes it into the pipe. Exit status 0 means the whole
    // answer was written.
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        if (geteuid() == 0) {
            constexpr uid_t kNobody = 65534;
            // The home is handed to 65534 first, while still root. setgid must come before setuid,
            // because after setuid the process can no longer change its group.
            if (chown(home.c_str(), kNobody, kNobody) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(1);
        }
        const std::string answer = SaveDirectory(programDirectory.string());
        _exit(write(out[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size()) ? 0 : 1);
    }
    // The parent closes its copy of the write end. Otherwise read() would never see end-of-file
    // once the child exits.
    close(out[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A non-zero exit or a death by signal gives "child failed" instead of a partial answer.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? answer : "child failed";
}

}  // namespace

TEST_F(SaveDirectoryTest, AWritableProgramDirectoryKeepsTheFiles)
{
    // A writable program directory comes back unchanged, and no Pictures folder is made.
    EXPECT_EQ(SaveDirectory(root_.string()), root_.string());
    EXPECT_FALSE(fs::exists(home_ / "Pictures"));
}

TEST_F(SaveDirectoryTest, AReadOnlyProgramDirectorySendsThemToThePicturesFolder)
{
    const fs::path installed = root_ / "bin";
    fs::create_directory(installed);
    // Read and search bits only, for everyone, so the unprivileged child cannot write here.
    fs::permissions(installed, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(root_, fs::perms::others_exec, fs::perm_options::add);  // nobody reaches the home

    // As user 65534, the answer is home/Pictures, and SaveDirectory has created that folder.
    EXPECT_EQ(SaveDirectoryAsUser(installed, home_), (home_ / "Pictures").string());
    EXPECT_TRUE(fs::is_directory(home_ / "Pictures"));
}

TEST_F(SaveDirectoryTest, PicturesFolderFollowsUserDirsAndIsCreatedWhenMissing)
{
    const struct {
        std::string userDirs;  // empty: no user-dirs.dirs at all
        std::string expected;  // relative to the home directory
    } cases[] = {
        {"", "Pictures"},
        {"XDG_PICTURES_DIR=\"$HOME/图片\"", "图片"},
        {"XDG_PICTURES_DIR=\"$HOME/Fotos/Grüße/\"", "Fotos/Grüße"},
        {"XDG_PICTURES_DIR=\"$HOME/\"", ""},  // switched off: the home itself
        {"XDG_PICTURES_DIR=unquoted", "Pictures"},
    };
    // Each case starts from an empty home. $HOME is expanded and a trailing slash dropped, so
    // "$HOME/Fotos/Grüße/" gives home/Fotos/Grüße. A bare "$HOME/" means the home itself, and an
    // unquoted value is ignored in favour of Pictures.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.userDirs);
        fs::remove_all(home_);
        fs::create_directory(home_);
        if (!test.userDirs.empty()) WriteUserDirs(test.userDirs);
        const fs::path expected = test.expected.empty() ? home_ : home_ / test.expected;
        EXPECT_EQ(PicturesDirectory(), expected.string());
        EXPECT_TRUE(fs::is_directory(expected));
    }

    // An absolute path outside the home is taken as it stands and created along with its missing
    // parents.
    const fs::path absolute = root_ / "elsewhere" / "pictures";
    WriteUserDirs("XDG_PICTURES_DIR=\"" + absolute.string() + "\"");
    EXPECT_EQ(PicturesDirectory(), absolute.string());
    EXPECT_TRUE(fs::is_directory(absolute));
}

TEST_F(SaveDirectoryTest, APicturesFolderThatCannotBeMadeFallsBackToHome)
{
    // A regular file named Pictures blocks the folder, so the answer falls back to the home.
    std::ofstream(home_ / "Pictures") << "a file, not a folder";
    EXPECT_EQ(PicturesDirectory(), home_.string());

    // With XDG_CONFIG_HOME set, user-dirs.dirs is read from there instead of home/.config.
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    fs::create_directory(root_ / "config");
    std::ofstream(root_ / "config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    EXPECT_EQ(PicturesDirectory(), (home_ / "Bilder").string());
}
