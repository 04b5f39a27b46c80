#include "commands/write_file_bytes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Writes all bytes; false when the disk is full or the write fails otherwise.
bool WriteAll(int fd, const ByteSet& bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Something another user may have put there: the save must not write into it.
bool BelongsToSomeoneElse(const struct stat& status)
{
    if (S_ISLNK(status.st_mode)) return true;
    if (status.st_uid != geteuid()) return true;
    if (S_ISDIR(status.st_mode)) return false;
    // A second hard link of a regular file is another name for a file elsewhere.
    return !S_ISREG(status.st_mode) || status.st_nlink != 1;
}

// Why an open failed, by what carries the name now.
WriteOutcome ClassifyRefusedName(const Text& path)
{
    struct stat status{};
    if (lstat(path.c_str(), &status) != 0) return WriteOutcome::Failed;
    return BelongsToSomeoneElse(status) ? WriteOutcome::NameTaken : WriteOutcome::Failed;
}

}  // namespace

WriteOutcome WriteOwnFile(const Text& path, const ByteSet& bytes)
{
    if (path.empty()) return WriteOutcome::Failed;

    // Not truncated yet: nothing may change until the file is known to be ours
    // to write. O_NOFOLLOW refuses a link in the file's place, O_NONBLOCK keeps a
    // FIFO of that name from blocking the open.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return ClassifyRefusedName(path);

    struct stat status{};
    if (fstat(fd, &status) != 0) {
        close(fd);
        return WriteOutcome::Failed;
    }
    if (BelongsToSomeoneElse(status)) {
        close(fd);
        return WriteOutcome::NameTaken;
    }
    // Root may open a read-only file; it stays untouched all the same.
    const bool writable = (status.st_mode & 0222) != 0;
    if (!writable || flock(fd, LOCK_EX | LOCK_NB) != 0 || ftruncate(fd, 0) != 0) {
        close(fd);
        return WriteOutcome::Failed;
    }
    const bool complete = WriteAll(fd, bytes);
    const bool closed = close(fd) == 0;
    return complete && closed ? WriteOutcome::Written : WriteOutcome::Failed;
}

int WriteFileBytes(const Text& path, const ByteSet& bytes)
{
    return WriteOwnFile(path, bytes) == WriteOutcome::Written ? 1 : 0;
}
