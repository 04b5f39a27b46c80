/*
 * Tests where a save goes. A program that is not installed and whose folder is writable saves
 * beside itself. Otherwise the save goes to the pictures folder that PicturesDirectory reads from
 * user-dirs.dirs under the home or XDG_CONFIG_HOME; it creates that folder, and falls back to the
 * home itself when the folder cannot be made or written. Each question is asked in a forked child
 * through InChild, with HOME pointing at the test's own home.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "process/save_location.h"
#include "support/temporary_folder.h"

namespace fs = std::filesystem;

namespace {

// A fresh directory with a home of its own in it.
class SaveLocationTest : public TemporaryFolderTest {
protected:
    // Each test starts with an empty home inside its own temporary folder.
    void SetUp() override
    {
        TemporaryFolderTest::SetUp();
        root_ = Folder();
        home_ = root_ / "home";
        fs::create_directory(home_);
    }
    // Binary mode keeps "\r\n" and other bytes exactly as given.
    void WriteUserDirs(const std::string& content)
    {
        fs::create_directories(home_ / ".config");
        std::ofstream(home_ / ".config" / "user-dirs.dirs", std::ios::binary) << content;
    }

    // Runs `ask` in a child process with HOME set to the test's home (GLib keeps
    // the home and the user-dirs.dirs it read for the life of a process), as
    // nobody when `asUser` and the test runs as root, and returns its answer.
    std::string InChild(const std::function<std::string()>& ask, bool asUser = false)
    {
        int out[2];
        if (pipe(out) != 0) return "pipe failed";
        const pid_t child = fork();
        if (child == 0) {
            close(out[0]);
            setenv("HOME", home_.c_str(), 1);
            // Without this, a setting in the test runner's environment would pick the file instead
            // of the test's home.
            unsetenv("XDG_CONFIG_HOME");
            if (asUser && geteuid() == 0) {
                constexpr uid_t kNobody = 65534;
                // The home is given to the new user first, while the child is still root. The
                // group goes before the user, since after setuid the child could no longer change
                // its group.
                if (chown(home_.c_str(), kNobody, kNobody) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
                    _exit(1);
            }
            const std::string answer = ask();
            // Exit status 0 only when the whole answer was written, so the parent can tell a
            // failure from an empty answer.
            _exit(write(out[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size()) ? 0 : 1);
        }
        // The parent must close its write end, or the read loop below would never see end of file.
        close(out[1]);
        std::string answer;
        char buffer[512];
        // Reads until end of file, which comes when the child exits and its write end closes.
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
        close(out[0]);
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? answer : "child failed";
    }

    fs::path root_;
    fs::path home_;
};

}  // namespace

// root_ belongs to the test and is writable, so a program that is not installed saves right there
// and no pictures folder is made.
TEST_F(SaveLocationTest, ACopyInAWritableFolderOfItsOwnSavesBesideItself)
{
    EXPECT_EQ(InChild([&] { return SaveDirectoryFor(root_.string(), false); }), root_.string());
    EXPECT_FALSE(fs::exists(home_ / "Pictures"));
}

TEST_F(SaveLocationTest, AnInstalledProgramSavesIntoThePicturesFolderEvenWhereItMayWrite)
{
    // root may write into /usr/bin; the installed program still uses the pictures folder.
    EXPECT_EQ(InChild([&] { return SaveDirectoryFor(root_.string(), true); }), (home_ / "Pictures").string());
    // The pictures folder is created on the way.
    EXPECT_TRUE(fs::is_directory(home_ / "Pictures"));
}

TEST_F(SaveLocationTest, AReadOnlyProgramFolderSendsThemToThePicturesFolder)
{
    const fs::path readOnly = root_ / "bin";
    fs::create_directory(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(root_, fs::perms::others_exec, fs::perm_options::add);  // nobody reaches the home

    // Runs as another user when the test is root, since root may write into the read-only folder
    // regardless of its mode bits.
    EXPECT_EQ(InChild([&] { return SaveDirectoryFor(readOnly.string(), false); }, true),
              (home_ / "Pictures").string());
    EXPECT_TRUE(fs::is_directory(home_ / "Pictures"));
}

TEST_F(SaveLocationTest, PicturesFolderFromUserDirs)
{
    const std::string elsewhere = (root_ / "elsewhere" / "pictures").string();
    // A comment line of 1 << 20 characters makes the file too large to read, so its valid entry
    // must be ignored.
    const std::string overLong = "# " + std::string(1 << 20, 'x') + "\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    const struct {
        const char* what;
        std::string userDirs;  // empty: no user-dirs.dirs at all
        fs::path expected;     // relative to the home folder; empty for the home itself
    } cases[] = {
        {"missing file", "", "Pictures"},
        {"desktop's name", "XDG_PICTURES_DIR=\"$HOME/图片\"\n", "图片"},
        {"leading blanks", "  \tXDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "Bilder"},
        {"CRLF", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\r\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\r\n", "Bilder"},
        {"blanks around =", "XDG_PICTURES_DIR = \"$HOME/Bilder\"\n", "Bilder"},
        {"shell escapes", "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\" \\$1\"\n", "My \"Pics\" $1"},
        {"trailing slash", "XDG_PICTURES_DIR=\"$HOME/Fotos/Grüße/\"\n", "Fotos/Grüße"},
        {"dot segments", "XDG_PICTURES_DIR=\"$HOME/a/./b/../c//\"\n", "a/c"},
        {"above the home", "XDG_PICTURES_DIR=\"$HOME/..\"\n", ".."},
        {"absolute", "XDG_PICTURES_DIR=\"" + elsewhere + "\"\n", elsewhere},
        {"relative: not a form the file has", "XDG_PICTURES_DIR=\"Bilder\"\n", "Pictures"},
        {"unquoted", "XDG_PICTURES_DIR=$HOME/Bilder\n", "Pictures"},
        {"switched off", "XDG_PICTURES_DIR=\"$HOME/\"\n", ""},
        {"over-long file, not read", overLong, "Pictures"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        fs::remove_all(home_);
        fs::create_directory(home_);
        if (!test.userDirs.empty()) WriteUserDirs(test.userDirs);
        // Joining an absolute path replaces home_ entirely. Normalising resolves the ".." case to
        // root_.
        const fs::path expected = (home_ / test.expected).lexically_normal();
        std::string expectedText = expected.string();
        // An empty `expected` leaves a trailing '/', as in home_ / "", and the answer has none.
        // Size above 1 keeps "/" itself intact.
        if (expectedText.size() > 1 && expectedText.back() == '/') expectedText.pop_back();
        // 保存 of an installed program and the save-as dialog both go there.
        EXPECT_EQ(InChild([] { return PicturesDirectory(); }), expectedText);
        EXPECT_EQ(InChild([] { return SaveDirectoryFor("/usr/bin", true); }), expectedText);
        // Every answer, including the home's parent and the absolute path, must exist as a folder
        // afterwards.
        EXPECT_TRUE(fs::is_directory(expected));
    }
}

TEST_F(SaveLocationTest, APicturesFolderThatCannotBeMadeOrWrittenFallsBackToHome)
{
    // A plain file named Pictures can't become a folder, so the answer is the home.
    std::ofstream(home_ / "Pictures") << "a file, not a folder";
    EXPECT_EQ(InChild([] { return PicturesDirectory(); }), home_.string());

    // "/" (here from $HOME/../../../..) is no folder an ordinary user may write.
    fs::remove(home_ / "Pictures");
    // Lets the other user pass through root_ to reach the home it is given.
    fs::permissions(root_, fs::perms::others_exec, fs::perm_options::add);
    WriteUserDirs("XDG_PICTURES_DIR=\"$HOME/../../../../../..\"\n");
    // As root, "/" would be writable, so the fallback is only tested as another user.
    EXPECT_EQ(InChild([] { return PicturesDirectory(); }, true), home_.string());
}

TEST_F(SaveLocationTest, XdgConfigHomeNamesTheFile)
{
    const fs::path config = root_ / "config";
    fs::create_directory(config);
    std::ofstream(config / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    const std::string answer = InChild([&] {
        // Set inside the child, because InChild unsets XDG_CONFIG_HOME before calling `ask`.
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        return PicturesDirectory();
    });
    EXPECT_EQ(answer, (home_ / "Bilder").string());
}
