#include "service/picture/line_patches.h"

#include <cstring>
#include <vector>

namespace {

// A design's sentence takes about forty sizes and heights. A patch holds its
// pixels (about 110 KB at scale 1, four times that at scale 2) and, once a
// picture has needed them, its coded blocks: the thread's patches are
// bounded by those bytes, not by their number.
constexpr std::size_t kMaxPatchBytes = 8u * 1024 * 1024;

}  // namespace

LinePatch* LinePatches::Find(const LinePatchKey& key)
{
    for (Kept& kept : patches_) {
        if (kept.key == key) return &kept.patch;
    }
    return nullptr;
}

void LinePatches::Keep(const LinePatchKey& key, const QImage& image, const QRect& area)
{
    QImage pixels = image.copy(area);
    if (pixels.isNull()) return;  // no memory for it: the line is drawn anew next time
    const auto bytes = static_cast<std::size_t>(pixels.sizeInBytes()) + sizeof(Kept);
    // Emptied whole when full: a drawing holds at most the one patch it lays,
    // and it keeps one only when it laid none.
    if (bytes_ + bytes > kMaxPatchBytes) {
        patches_.clear();
        bytes_ = 0;
    }
    patches_.push_back({key, LinePatch{area, std::move(pixels), std::nullopt}});
    bytes_ += bytes;
}

void LinePatches::KeepEncoding(LinePatch& patch, std::optional<SplicingJpegEncoder::EncodedArea> encoded)
{
    if (encoded) bytes_ += encoded->Bytes();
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
