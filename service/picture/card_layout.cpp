#include "service/picture/card_layout.h"

#include <algorithm>
#include <cstring>

#include <QImage>

#include "service/picture/picture_not_drawn.h"

namespace {

// The picture's top on the canvas, in the designs' units.
constexpr qreal kPictureTopUnits = static_cast<qreal>(kCardPictureTop) / kCardCanvasScale;

}  // namespace

QImage MirroredCardBackdrop(const QImage& art)
{
    QImage image(kCardCanvasWidth, kCardCanvasHeight, QImage::Format_RGB32);
    if (image.isNull()) throw PictureNotDrawn("no memory for a card's backdrop");
    const auto rowBytes = static_cast<std::size_t>(kCardCanvasWidth) * 4;
    const int last = art.height() - 1;
    for (int y = 0; y < kCardCanvasHeight; ++y) {
        // Mirrored rather than the edge row repeated, which draws a streak
        // through the band from every small thing that touches the edge.
        const int row = y - kCardPictureTop;
        const int from = std::clamp(row < 0 ? -1 - row : row > last ? 2 * last + 1 - row : row, 0, last);
        std::memcpy(image.scanLine(y), art.constScanLine(from), rowBytes);
    }
    return image;
}

QImage PictureAreaOf(QImage& canvas)
{
    return QImage(canvas.scanLine(kCardPictureTop), canvas.width(), kPictureHeight * kCardCanvasScale,
                  canvas.bytesPerLine(), canvas.format());
}

QImage ShrinkToCard(const QImage& canvas)
{
    // Averaged over each card pixel's area: the text stays smooth, not jagged.
    QImage card = canvas.scaled(kCardWidth, kCardHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (card.isNull()) throw PictureNotDrawn("no memory for a card");
    return card.convertToFormat(QImage::Format_RGB32);
}

QRectF CardAreaOf(const QRectF& pictureArea)
{
    const qreal x = static_cast<qreal>(kCardWidth) / kCardCanvasWidth * kCardCanvasScale;
    const qreal y = static_cast<qreal>(kCardHeight) / kCardCanvasHeight * kCardCanvasScale;
    return QRectF((pictureArea.left()) * x, (pictureArea.top() + kPictureTopUnits) * y, pictureArea.width() * x,
                  pictureArea.height() * y);
}
