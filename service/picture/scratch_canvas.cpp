/*
 * Keeps one reusable canvas holding a backdrop's pixels. Bare hands it out for drawing and copies
 * the whole backdrop only when the previous drawing was not restored. Restore copies the backdrop
 * back under the changed rectangles, so the next Bare skips the full copy.
 */
#include "service/picture/scratch_canvas.h"

#include <cstring>

#include "service/picture/picture_not_drawn.h"

QImage& ScratchCanvas::Bare(const QImage& backdrop)
{
    if (dirty_) {
        image_ = backdrop.copy();
        if (image_.isNull()) throw PictureNotDrawn("no memory for a canvas");
    }
    // Marking the canvas dirty before drawing means that if drawing throws before Restore, the
    // next Bare starts from a fresh copy.
    dirty_ = true;
    return image_;
}

void ScratchCanvas::Restore(const QImage& backdrop, const std::vector<QRect>& changed)
{
    for (const QRect& rect : changed) {
        const QRect area = rect.intersected(image_.rect());
        if (area.isEmpty()) continue;
        // Pixels count as 4 bytes each: an area with left 10 and width 5 copies 20 bytes from byte
        // 40 of each row.
        const auto offset = static_cast<std::size_t>(area.left()) * 4;
        const auto bytes = static_cast<std::size_t>(area.width()) * 4;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            std::memcpy(image_.scanLine(y) + offset, backdrop.constScanLine(y) + offset, bytes);
        }
    }
    dirty_ = false;
}
