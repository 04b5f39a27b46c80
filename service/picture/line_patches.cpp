#include "service/picture/line_patches.h"

#include <cstring>
#include <vector>

namespace {

// A design's sentence takes about forty sizes and heights. A patch holds its
// pixels (about 110 KB at scale 1, four times that at scale 2) and, once a
// picture has needed them, its coded blocks: the thread's patches are
// bounded by those bytes, not by their number.
constexpr std::size_t kMaxPatchBytes = 8u * 1024 * 1024;

struct KeptPatch {
    LinePatchKey key;
    LinePatch patch;
};

struct ThreadPatches {
    std::vector<KeptPatch> patches;
    std::size_t bytes = 0;
};

ThreadPatches& Patches()
{
    thread_local ThreadPatches patches;
    return patches;
}

}  // namespace

LinePatch* FindLinePatch(const LinePatchKey& key)
{
    for (KeptPatch& kept : Patches().patches) {
        if (kept.key == key) return &kept.patch;
    }
    return nullptr;
}

void KeepLinePatch(const LinePatchKey& key, const QImage& image, const QRect& area)
{
    ThreadPatches& kept = Patches();
    QImage pixels = image.copy(area);
    if (pixels.isNull()) return;  // no memory for it: the line is drawn anew next time
    const auto bytes = static_cast<std::size_t>(pixels.sizeInBytes()) + sizeof(KeptPatch);
    // Emptied whole when full: a drawing holds at most the one patch it lays,
    // and it keeps one only when it laid none.
    if (kept.bytes + bytes > kMaxPatchBytes) {
        kept.patches.clear();
        kept.bytes = 0;
    }
    kept.patches.push_back({key, LinePatch{area, std::move(pixels), std::nullopt}});
    kept.bytes += bytes;
}

void KeepLinePatchEncoding(LinePatch& patch, std::optional<SegmentedJpeg::EncodedArea> encoded)
{
    if (encoded) Patches().bytes += encoded->Bytes();
    patch.encoded = std::move(encoded);
}

void LayLinePatch(QImage& image, const LinePatch& patch)
{
    const qsizetype rowBytes = static_cast<qsizetype>(patch.area.width()) * 4;
    for (int y = 0; y < patch.area.height(); ++y) {
        std::memcpy(image.scanLine(patch.area.top() + y) + static_cast<qsizetype>(patch.area.left()) * 4,
                    patch.pixels.constScanLine(y), static_cast<std::size_t>(rowBytes));
    }
}
