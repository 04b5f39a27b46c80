#include "service/picture/line_patches.h"

#include <cstring>

namespace {

// A design's sentence takes about forty sizes and heights. A patch holds its
// pixels (about 110 KB at scale 1, four times that at scale 2) and, once a
// picture has needed them, its coded blocks: the thread's patches are
// bounded by those bytes, not by their number.
constexpr std::size_t kMaxPatchBytes = 8u * 1024 * 1024;

}  // namespace

LinePatches::LinePatches() : patches_(kMaxPatchBytes) {}

std::size_t LinePatches::PatchBytes::operator()(const LinePatch& patch) const
{
    constexpr std::size_t kImageHeader = 192;  // QImageData and its allocation
    return static_cast<std::size_t>(patch.pixels.sizeInBytes()) + kImageHeader +
           (patch.encoded ? patch.encoded->Bytes() : 0);
}

LinePatch* LinePatches::Find(const LinePatchKey& key)
{
    return patches_.FindHere(key);
}

void LinePatches::Keep(const LinePatchKey& key, const QImage& image, const QRect& area)
{
    QImage pixels = image.copy(area);
    if (pixels.isNull()) return;  // no memory for it: the line is drawn anew next time
    patches_.KeepHere(key, LinePatch{key, area, std::move(pixels), std::nullopt});
}

void LinePatches::KeepEncoding(LinePatch& patch, std::optional<SplicingJpegEncoder::EncodedArea> encoded)
{
    patch.encoded = std::move(encoded);
    patches_.Recount(patch.key);
}

void LayLinePatch(QImage& image, const LinePatch& patch)
{
    const qsizetype rowBytes = static_cast<qsizetype>(patch.area.width()) * 4;
    for (int y = 0; y < patch.area.height(); ++y) {
        std::memcpy(image.scanLine(patch.area.top() + y) + static_cast<qsizetype>(patch.area.left()) * 4,
                    patch.pixels.constScanLine(y), static_cast<std::size_t>(rowBytes));
    }
}
