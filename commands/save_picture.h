// The file writing of "保存", apart from where its numbers come from, so that
// tests can make a name be drawn that they have prepared.
#pragma once

#include <cstdint>
#include <functional>

#include "commands/write_file_bytes.h"

// How many names one save tries before it gives up: each further draw follows a
// name that something not the user's own already carries.
inline constexpr int kSaveNameDraws = 64;

// Writes `bytes` into `directory`/N.jpg, N from `drawNumber`; when that name is
// taken by something the user may not write (WriteOwnFile), draws again.
// Returns the outcome of the last attempt.
WriteOutcome SavePictureInto(const Text& directory, const ByteSet& bytes,
                             const std::function<std::int32_t()>& drawNumber);
