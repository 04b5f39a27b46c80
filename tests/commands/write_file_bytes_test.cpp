/*
 * Tests the two low-level writers. WriteOwnFile answers Written, NameTaken or Failed, and
 * WriteFileBytes answers 1 or 0. Neither writes over anything already at the path, whether a file,
 * a locked file, a folder or a FIFO. Each test works in its own temporary folder.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "commands/write_file_bytes.h"
#include "support/temporary_folder.h"

namespace fs = std::filesystem;

namespace {

class WriteFileBytesTest : public TemporaryFolderTest {
protected:
    // Builds a path inside this test's temporary folder.
    Text Path(const char* name) const { return (Folder() / name).string(); }

    static std::string Read(const Text& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Write(const Text& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }
};

const ByteSet kPicture = ToByteSet(std::string_view("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11));

}  // namespace

TEST_F(WriteFileBytesTest, CreatesFilesWithExactlyTheBytes)
{
    const Text path = Path("12345.jpg");
    EXPECT_EQ(WriteOwnFile(path, kPicture), WriteOutcome::Written);
    EXPECT_EQ(Read(path), std::string(kPicture.begin(), kPicture.end()));

    const Text empty = Path("23456.jpg");
    // An empty byte set still creates a file, of zero bytes, and counts as success.
    EXPECT_EQ(WriteFileBytes(empty, {}), 1);
    EXPECT_TRUE(fs::exists(empty));
    EXPECT_EQ(fs::file_size(empty), 0u);
}

TEST_F(WriteFileBytesTest, NeverChangesWhatAlreadyCarriesTheName)
{
    // Three existing files are set up: a 5000-byte one, whose length would reveal any partial
    // overwrite by the 3-byte write; a read-only one; and one held under an exclusive flock.
    const Text earlier = Path("earlier.jpg");  // a picture saved before, longer than the new one
    Write(earlier, std::string(5000, 'x'));
    const Text readOnly = Path("readonly.jpg");
    Write(readOnly, "keep");
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read);
    const Text held = Path("held.jpg");  // locked by another holder
    Write(held, "held");
    const int holder = open(held.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    // The lock is taken on a separate descriptor and released only after the loop, so it holds
    // through every check.
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    for (const Text& path : {earlier, readOnly, held}) {
        SCOPED_TRACE(path);
        const std::string before = Read(path);
        EXPECT_EQ(WriteOwnFile(path, ToByteSet("abc")), WriteOutcome::NameTaken);
        EXPECT_EQ(WriteFileBytes(path, ToByteSet("abc")), 0);
        // Each file must read exactly as before, with NameTaken and 0 from the two writers.
        EXPECT_EQ(Read(path), before);
    }
    close(holder);

    const Text directoryOfThatName = Path("dir.jpg");
    fs::create_directory(directoryOfThatName);
    EXPECT_EQ(WriteOwnFile(directoryOfThatName, kPicture), WriteOutcome::NameTaken);
    EXPECT_TRUE(fs::is_directory(directoryOfThatName));

    const Text fifo = Path("fifo.jpg");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    EXPECT_EQ(WriteOwnFile(fifo, kPicture), WriteOutcome::NameTaken);  // at once, without waiting for a reader
}

TEST_F(WriteFileBytesTest, FailsWhereNoFileCanBeCreated)
{
    // An empty path fails. So does a missing parent folder, which is not created.
    EXPECT_EQ(WriteOwnFile("", kPicture), WriteOutcome::Failed);
    EXPECT_EQ(WriteOwnFile(Path("missing/1.jpg"), kPicture), WriteOutcome::Failed);
    EXPECT_FALSE(fs::exists(Path("missing")));
}

TEST_F(WriteFileBytesTest, ShortWriteKeepsWhatWasWritten)
{
    // A file size limit makes the disk "full" after 1000 bytes.
    const Text path = Path("full.jpg");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored so that writing past the limit fails with an error instead of ending the
    // test process.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered to 1000 bytes, and the saved limits are restored right after
    // the write.
    limited.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int result = WriteFileBytes(path, ByteSet(3000, 0x5A));
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result, 0);
    // The writer reports failure, yet the first 1000 bytes, all 0x5A, stay in the file.
    EXPECT_EQ(Read(path), std::string(1000, 'Z'));
}
