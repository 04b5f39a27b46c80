#include "service/picture/line_patches.h"

#include <cstring>
#include <vector>

namespace {

// A design's sentence takes about forty sizes and heights; a patch is some tens
// of KB, and as much again once its intervals are encoded.
constexpr std::size_t kMaxPatches = 64;

struct KeptPatch {
    LinePatchKey key;
    LinePatch patch;
};

std::vector<KeptPatch>& Patches()
{
    thread_local std::vector<KeptPatch> patches;
    return patches;
}

}  // namespace

LinePatch* FindLinePatch(const LinePatchKey& key)
{
    for (KeptPatch& kept : Patches()) {
        if (kept.key == key) return &kept.patch;
    }
    return nullptr;
}

void KeepLinePatch(const LinePatchKey& key, const QImage& image, const QRect& area)
{
    std::vector<KeptPatch>& patches = Patches();
    if (patches.size() == kMaxPatches) patches.clear();
    patches.push_back({key, LinePatch{area, image.copy(area), std::nullopt}});
}

void LayLinePatch(QImage& image, const LinePatch& patch)
{
    const qsizetype rowBytes = static_cast<qsizetype>(patch.area.width()) * 4;
    for (int y = 0; y < patch.area.height(); ++y) {
        std::memcpy(image.scanLine(patch.area.top() + y) + static_cast<qsizetype>(patch.area.left()) * 4,
                    patch.pixels.constScanLine(y), static_cast<std::size_t>(rowBytes));
    }
}
