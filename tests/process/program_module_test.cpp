// Which module files the program agrees to load: only ones that no other user
// can change, nor put in their place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "process/program_module.h"
#include "support/temporary_folder.h"

namespace fs = std::filesystem;

using ProgramModuleTest = TemporaryFolderTest;

TEST_F(ProgramModuleTest, RefusesModulesThatOthersCanChange)
{
    const fs::path root = Folder();
    const fs::path folder = root / "modules";
    const fs::path module = folder / "biaobai-http.so";

    // Each case changes a freshly made module and its folder. `refused` says whether the module
    // must then be turned down.
    const struct {
        const char* what;
        std::function<void()> change;
        bool refused;
    } cases[] = {
        {"the user's own file in the user's own folder", [] {}, false},
        {"group-writable file", [&] { chmod(module.c_str(), 0664); }, true},
        {"world-writable file", [&] { chmod(module.c_str(), 0646); }, true},
        {"world-writable folder", [&] { chmod(folder.c_str(), 0777); }, true},
        {"world-writable sticky folder", [&] { chmod(folder.c_str(), 01777); }, true},
        {"a link in the module's place",
         [&] {
             // The link points at a file that would pass on its own, so only its being a link can
             // cause the refusal.
             fs::rename(module, root / "elsewhere.so");
             fs::create_symlink(root / "elsewhere.so", module);
         },
         true},
        {"a folder in the module's place",
         [&] {
             fs::remove(module);
             fs::create_directory(module);
         },
         true},
        {"missing", [&] { fs::remove(module); }, true},
    };
    // Every case rebuilds the folder and file from nothing, so an earlier chmod, link or folder
    // never leaks into the next case.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        fs::remove_all(folder);
        fs::create_directory(folder);
        // Explicit modes make the starting state owner-writable only, whatever the umask would
        // have left.
        chmod(folder.c_str(), 0755);
        std::ofstream(module) << "module";
        chmod(module.c_str(), 0644);
        test.change();
        // A non-empty reason means refused. The world-writable sticky folder must be refused as
        // well.
        EXPECT_EQ(!UntrustedModuleReason(module.string()).empty(), test.refused);
    }

    // Handing the file to another user needs root, so this check only runs as root.
    if (geteuid() == 0) {
        // Another user's file, even one only its owner may write.
        fs::remove_all(folder);
        fs::create_directory(folder);
        std::ofstream(module) << "module";
        ASSERT_EQ(chown(module.c_str(), 65534, 65534), 0);
        EXPECT_NE(UntrustedModuleReason(module.string()), "");
    }
}
