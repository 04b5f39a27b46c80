// A fresh folder under /tmp for one test, removed with everything in it when the
// test ends, even where the test took away its permissions.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

class TemporaryFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // /tmp itself, not $TMPDIR: tests that drop to another user must reach it.
        std::string pattern = "/tmp/biaobai-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override
    {
        if (folder_.empty()) return;
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
        std::filesystem::remove_all(folder_);
    }

    const std::filesystem::path& Folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};
