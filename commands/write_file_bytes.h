#pragma once

#include "encoding/text.h"

// What became of one attempt to write a file.
enum class WriteOutcome {
    Written,    // the file holds exactly the bytes
    Failed,     // nothing was written (or a write fell short: what was written stays)
    NameTaken,  // something already carries the name and stays: try another name
};

// Creates the file at `path` with exactly `bytes`. Nothing that already carries
// the name is ever changed: a file (the user's own earlier picture too), folder,
// symbolic link (never followed, dangling or not), FIFO, socket or device makes
// the name taken. The new file is held under an exclusive lock while it is
// written. A failed or short write leaves what was written.
WriteOutcome WriteOwnFile(const Text& path, const ByteSet& bytes);

// WriteOwnFile() as 1 (written) or 0 (anything else).
int WriteFileBytes(const Text& path, const ByteSet& bytes);
