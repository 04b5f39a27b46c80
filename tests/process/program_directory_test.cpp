/*
 * Checks that DirectoryOf cuts a path at its last '/'. Also checks that PrepareProcess moves the
 * working directory to the running executable's directory, the same one ProgramDirectory reports.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "process/program_directory.h"

TEST(ProgramDirectory, CutsBeforeTheLastSeparator)
{
    const struct {
        std::string path, directory;
    } cases[] = {
        {"/opt/biaobai/biaobai", "/opt/biaobai"},
        {"/biaobai", ""},  // a program in the root has the empty directory text
        {"/home/\xD5\xC5\xC8\xFD/bin/biaobai", "/home/\xD5\xC5\xC8\xFD/bin"},
        {"/a/b/", "/a/b"},
        {"biaobai", ""},
    };
    // "/a/b/" gives "/a/b": the cut is at the last separator even with nothing after it. A path
    // with no separator gives empty text.
    for (const auto& c : cases) EXPECT_EQ(DirectoryOf(c.path), c.directory) << c.path;
}

TEST(ProgramDirectory, BecomesTheWorkingDirectory)
{
    // Starting from "/" means a pass can only come from PrepareProcess changing directory.
    ASSERT_EQ(chdir("/"), 0);
    ASSERT_TRUE(PrepareProcess());
    char exe[4096] = {};
    // readlink writes no terminator; leaving the last zeroed byte unused keeps `exe` terminated.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    const std::string expected = DirectoryOf(exe);
    EXPECT_EQ(ProgramDirectory(), expected);
    char cwd[4096] = {};
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), expected);
}
