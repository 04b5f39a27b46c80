// The file writing of "保存", apart from where its numbers come from, so that
// tests can make a name be drawn that they have prepared.
#pragma once

#include <cstdint>
#include <functional>

#include "commands/write_file_bytes.h"

// How many names one save tries before it gives up: each further draw follows a
// name that something already carries.
inline constexpr int kSaveNameDraws = 64;

// Writes `bytes` into a new file `directory`/N.jpg, N from `drawNumber`; when
// something already carries that name (WriteOwnFile), draws again.
// Returns the outcome of the last attempt.
WriteOutcome SavePictureInto(const Text& directory, const ByteSet& bytes,
                             const std::function<std::int32_t()>& drawNumber);
