/*
 * Tries up to kSaveNameDraws random names, stopping at the first attempt that is not NameTaken;
 * when all 64 names are taken the result is NameTaken.
 */
#include "commands/save_picture.h"

#include <cstdio>

WriteOutcome SavePictureInto(const Text& directory, const ByteSet& bytes,
                             const std::function<std::int32_t()>& drawNumber)
{
    WriteOutcome outcome = WriteOutcome::Failed;
    for (int draw = 0; draw < kSaveNameDraws; ++draw) {
        char number[16];
        std::snprintf(number, sizeof number, "%d", drawNumber());
        outcome = WriteOwnFile(ConcatText({directory, "/", number, ".jpg"}), bytes);
        if (outcome != WriteOutcome::NameTaken) break;
    }
    return outcome;
}
