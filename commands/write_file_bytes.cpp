#include "commands/write_file_bytes.h"

#include <fcntl.h>
#include <sys/file.h>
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

}  // namespace

WriteOutcome WriteOwnFile(const Text& path, const ByteSet& bytes)
{
    if (path.empty()) return WriteOutcome::Failed;

    // Only a file this open creates is written: whatever carries the name already
    // (an earlier picture, a link, a FIFO, someone else's file) stays as it is.
    // O_EXCL never follows a link in the file's place, dangling or not.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EEXIST ? WriteOutcome::NameTaken : WriteOutcome::Failed;

    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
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
