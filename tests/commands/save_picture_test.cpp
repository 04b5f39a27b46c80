// Saves into a folder where something already carries the drawn name (an earlier
// picture, or what someone else put there): it stays, and the picture goes under
// another number.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "commands/save_picture.h"
#include "support/temporary_folder.h"

namespace fs = std::filesystem;

namespace {

// The exact bytes saved as the picture. The length 11 is passed explicitly because the bytes
// contain zero bytes that would end a C string.
const ByteSet kPicture = ToByteSet(std::string_view("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11));
// kPlanted is the number whose name is already taken; kNext is the number drawn after it.
constexpr std::int32_t kPlanted = 4242424;
constexpr std::int32_t kNext = 5555555;

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Hands out the given numbers in turn, then the last one again.
std::function<std::int32_t()> Numbers(std::vector<std::int32_t> numbers)
{
    // Each call returns the next number, clamped to the last one; for example, {kPlanted, kNext}
    // yields kPlanted once and then kNext on every call. next is kept in the mutable lambda.
    return [numbers, next = std::size_t{0}]() mutable { return numbers[std::min(next++, numbers.size() - 1)]; };
}

class SavePictureTest : public TemporaryFolderTest {
protected:
    // Saves go into shared, while mine.txt sits outside it as the user's own file that links and
    // hard links lead to.
    void SetUp() override
    {
        TemporaryFolderTest::SetUp();
        root_ = Folder();
        shared_ = root_ / "shared";
        fs::create_directory(shared_);
        mine_ = root_ / "mine.txt";
        std::ofstream(mine_) << "my own file";
    }
    // For example, Named(4242424) is shared/4242424.jpg.
    fs::path Named(std::int32_t number) const { return shared_ / (std::to_string(number) + ".jpg"); }

    fs::path root_, shared_, mine_;
};

}  // namespace

TEST_F(SavePictureTest, WhateverCarriesTheDrawnNameIsLeftAndAnotherNumberDrawn)
{
    const struct {
        const char* what;
        std::function<void(const fs::path&)> plant;
    } cases[] = {
        {"the user's earlier picture", [](const fs::path& at) { std::ofstream(at) << std::string(5000, 'x'); }},
        {"the user's read-only file",
         [](const fs::path& at) {
             std::ofstream(at) << "read-only";
             fs::permissions(at, fs::perms::owner_read);
         }},
        {"folder", [](const fs::path& at) { fs::create_directory(at); }},
        {"link to the user's file", [&](const fs::path& at) { fs::create_symlink(mine_, at); }},
        {"link to a folder", [&](const fs::path& at) { fs::create_directory_symlink(root_, at); }},
        {"dangling link", [&](const fs::path& at) { fs::create_symlink(root_ / "not-yet.txt", at); }},
        {"FIFO", [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0666), 0); }},
        {"hard link to the user's file", [&](const fs::path& at) { fs::create_hard_link(mine_, at); }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        // Each case starts from an empty shared folder, so one case's planted entry cannot meet
        // the next.
        fs::remove_all(shared_);
        fs::create_directory(shared_);
        test.plant(Named(kPlanted));
        // symlink_status records a link's own type rather than its target's, so a dangling link
        // has a type to compare as well.
        const auto before = fs::symlink_status(Named(kPlanted)).type();
        const bool isFile = before == fs::file_type::regular;
        // Content is read only for regular files; opening the FIFO for reading would block until a
        // writer came.
        const std::string content = isFile ? Read(Named(kPlanted)) : "";

        // The first draw hits the planted name and the second gives kNext, so the save succeeds on
        // the second number.
        EXPECT_EQ(SavePictureInto(shared_.string(), kPicture, Numbers({kPlanted, kNext})), WriteOutcome::Written);
        // Nothing may be written through the links or the hard link. The planted entry keeps its
        // type and content, and the dangling link's target is never created.
        EXPECT_EQ(Read(mine_), "my own file");
        EXPECT_EQ(fs::symlink_status(Named(kPlanted)).type(), before);
        if (isFile) {
            EXPECT_EQ(Read(Named(kPlanted)), content);
        }
        EXPECT_FALSE(fs::exists(root_ / "not-yet.txt"));
        EXPECT_EQ(Read(Named(kNext)), std::string(kPicture.begin(), kPicture.end()));
    }
}

TEST_F(SavePictureTest, AnotherUsersFileIsLeftAndAnotherNumberDrawn)
{
    // Handing a file to uid 65534 needs root, so the test is skipped for other users.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user (uid 65534)";
    std::ofstream(Named(kPlanted)) << "theirs";
    ASSERT_EQ(chown(Named(kPlanted).c_str(), 65534, 65534), 0);
    fs::permissions(Named(kPlanted), fs::perms::all);  // even one that anybody may write

    EXPECT_EQ(SavePictureInto(shared_.string(), kPicture, Numbers({kPlanted, kNext})), WriteOutcome::Written);
    EXPECT_EQ(Read(Named(kPlanted)), "theirs");
    EXPECT_EQ(Read(Named(kNext)), std::string(kPicture.begin(), kPicture.end()));
}

TEST_F(SavePictureTest, AFolderThatCannotBeWrittenFailsWithoutFurtherDraws)
{
    int draws = 0;
    // Counts the draws and always returns a free number.
    const auto counted = [&] {
        ++draws;
        return kNext;
    };
    // A missing folder fails after one draw: this failure is not a taken name, so no further
    // number is tried and the folder is not created.
    EXPECT_EQ(SavePictureInto((shared_ / "missing").string(), kPicture, counted), WriteOutcome::Failed);
    EXPECT_EQ(draws, 1);
    EXPECT_FALSE(fs::exists(shared_ / "missing"));
}

TEST_F(SavePictureTest, GivesUpAfterABoundedNumberOfTakenNames)
{
    fs::create_symlink(mine_, Named(kPlanted));
    int draws = 0;
    // Every draw returns the taken name.
    const auto always = [&] {
        ++draws;
        return kPlanted;
    };
    // After exactly kSaveNameDraws draws the save gives up with NameTaken, and the linked file is
    // untouched.
    EXPECT_EQ(SavePictureInto(shared_.string(), kPicture, always), WriteOutcome::NameTaken);
    EXPECT_EQ(draws, kSaveNameDraws);
    EXPECT_EQ(Read(mine_), "my own file");
}
