// Design 4, "我喜欢你": soft pastel colours with heart balloons at both sides.
#include <QLinearGradient>

#include "tools/design-art/backdrops.h"
#include "tools/design-art/shapes.h"

namespace {

// Draws one heart balloon with its string. The string goes first so the heart covers where it
// starts, and each call leaves the painter with no pen and a translucent white brush.
void PaintBalloon(QPainter& painter, QPointF centre, qreal width, const QColor& colour, qreal sway)
{
    // The unit heart's tip sits 0.46 of its width below the centre, so the string starts at the
    // heart's point: for a width of 74 that is 34.04 down.
    const QPointF tip = centre + QPointF(0, width * 0.46);
    // The string hangs a picture's height below the tip: past a card's bottom too.
    QPainterPath string;
    string.moveTo(tip);
    // The control points swing to +sway and then -sway, giving the string an S-bend that ends half
    // a sway off the tip's line.
    string.cubicTo(tip + QPointF(sway, 50), tip + QPointF(-sway, 90), tip + QPointF(sway * 0.5, kPictureHeight));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(120, 120, 150, 150), 1.4));
    painter.drawPath(string);

    QLinearGradient fill(centre + QPointF(-width / 2, -width / 2), centre + QPointF(width / 2, width / 2));
    fill.setColorAt(0.0, colour.lighter(118));
    fill.setColorAt(1.0, colour.darker(108));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(HeartPath(centre, width));
    painter.setBrush(QColor(255, 255, 255, 150));
    // A small white highlight on the upper left lobe, sized by the balloon's width.
    painter.drawEllipse(centre + QPointF(-width * 0.24, -width * 0.22), width * 0.08, width * 0.05);
}

}  // namespace

void PaintPastelBalloonsBackdrop(QPainter& painter, const QRectF& canvas)
{
    // The gradient runs across the picture's width only; on a wider canvas the end colours carry
    // on past it.
    QLinearGradient sky(0, 0, kPictureWidth, 0);
    sky.setColorAt(0.0, QColor(253, 226, 228));
    sky.setColorAt(0.5, QColor(246, 240, 236));
    sky.setColorAt(1.0, QColor(205, 218, 253));
    painter.fillRect(canvas, sky);

    // Soft round light spots.
    PaintScatteredDots(painter, canvas, 77777u, ScatterCount(14, canvas), 14, 46, Qt::white, 50, 110);

    // There are three balloons on the left and three on the right, with sways of opposite sign on
    // each side, and later balloons paint over earlier ones and their strings.
    PaintBalloon(painter, QPointF(70, 92), 74, QColor(255, 143, 171), 10);
    PaintBalloon(painter, QPointF(128, 54), 48, QColor(255, 198, 255), -8);
    PaintBalloon(painter, QPointF(40, 176), 40, QColor(255, 214, 165), 6);
    PaintBalloon(painter, QPointF(680, 84), 76, QColor(160, 196, 255), -10);
    PaintBalloon(painter, QPointF(626, 46), 44, QColor(255, 173, 173), 8);
    PaintBalloon(painter, QPointF(716, 178), 42, QColor(189, 224, 254), -6);
}
