#pragma once

#include "encoding/text.h"

// What became of one attempt to write a file.
enum class WriteOutcome {
    Written,    // the file holds exactly the bytes
    Failed,     // nothing was written (or a write fell short: what was written stays)
    NameTaken,  // the name belongs to something this user may not write: try another name
};

// Creates or replaces the file at `path` with exactly `bytes`. Only the user's own
// regular file is replaced; the name counts as taken by someone else when it is a
// symbolic link (never followed, dangling or not), a FIFO, socket or device, a
// file or folder of another owner, or a file with further hard links. The user's
// own read-only file or folder of that name is left alone without a retry, as is
// a file that another holder has locked. The file is held under an exclusive lock
// while it is written. A failed or short write leaves what was written.
WriteOutcome WriteOwnFile(const Text& path, const ByteSet& bytes);

// WriteOwnFile() as 1 (written) or 0 (anything else).
int WriteFileBytes(const Text& path, const ByteSet& bytes);
