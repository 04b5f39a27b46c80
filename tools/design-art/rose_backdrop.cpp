// Design 1, "嫁给我吧": a rose gradient, a diamond ring on the left and floating hearts.
#include <QLinearGradient>
#include <QPolygonF>
#include <QRadialGradient>

#include "tools/design-art/backdrops.h"
#include "tools/design-art/scatter.h"
#include "tools/design-art/shapes.h"

namespace {

// Draws a ring whose band is centred on `centre`, with its stone above the band's top point. The
// parts are painted band, setting, stone, facet lines, then sparkles, so each layer covers the one
// before.
void PaintRing(QPainter& painter, QPointF centre)
{
    // The band: a gold ellipse, seen slightly from above.
    QLinearGradient gold(centre + QPointF(-60, -40), centre + QPointF(60, 40));
    gold.setColorAt(0.0, QColor(255, 246, 200));
    gold.setColorAt(0.45, QColor(222, 170, 40));
    gold.setColorAt(0.7, QColor(255, 228, 140));
    gold.setColorAt(1.0, QColor(176, 122, 20));
    painter.setBrush(Qt::NoBrush);
    // An 11 wide pen on the 56 by 50 ellipse gives the band, and its gold gradient spans a 120 by
    // 80 box around the centre.
    painter.setPen(QPen(QBrush(gold), 11));
    painter.drawEllipse(centre, 56, 50);
    painter.setPen(QPen(QColor(255, 255, 255, 150), 2));
    // Angles are in sixteenths of a degree, so this is a 70 degree gleam starting at 100 degrees,
    // on the upper left of a 50 by 44 ellipse along the band's inner edge.
    painter.drawArc(QRectF(centre.x() - 50, centre.y() - 44, 100, 88), 100 * 16, 70 * 16);

    // The setting and the stone on top.
    const QPointF top = centre + QPointF(0, -50);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gold);
    // The setting is a 24 by 12 block just above the band's top, later partly covered by the
    // stone.
    painter.drawRect(QRectF(top.x() - 12, top.y() - 12, 24, 12));
    // The stone's outline has a table 52 wide at 28 above the top, a girdle 68 wide at 16 above,
    // and a point 14 below the top, inside the band.
    const QPolygonF stone({top + QPointF(-26, -28), top + QPointF(26, -28), top + QPointF(34, -16),
                           top + QPointF(0, 14), top + QPointF(-34, -16)});
    QLinearGradient ice(top + QPointF(-30, -30), top + QPointF(30, 14));
    ice.setColorAt(0.0, QColor(255, 255, 255));
    ice.setColorAt(0.5, QColor(200, 236, 255));
    ice.setColorAt(1.0, QColor(140, 190, 235));
    painter.setBrush(ice);
    painter.setPen(QPen(QColor(255, 255, 255, 220), 1.5));
    painter.drawPolygon(stone);
    painter.setPen(QPen(QColor(120, 170, 220, 200), 1));
    // Facet lines: the girdle, then two from the table down to the girdle and two from the girdle
    // to the point.
    painter.drawLine(top + QPointF(-34, -16), top + QPointF(34, -16));
    painter.drawLine(top + QPointF(-12, -28), top + QPointF(-8, -16));
    painter.drawLine(top + QPointF(12, -28), top + QPointF(8, -16));
    painter.drawLine(top + QPointF(-8, -16), top + QPointF(0, 14));
    painter.drawLine(top + QPointF(8, -16), top + QPointF(0, 14));

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 235));
    painter.drawPath(SparklePath(top + QPointF(30, -40), 11));
    painter.drawPath(SparklePath(top + QPointF(-36, -34), 7));
    painter.drawPath(SparklePath(centre + QPointF(58, 34), 8));
}

}  // namespace

void PaintRoseBackdrop(QPainter& painter, const QRectF& canvas)
{
    // The sky runs diagonally from the picture's top left to its bottom right.
    QLinearGradient sky(0, 0, kPictureWidth, kPictureHeight);
    sky.setColorAt(0.0, QColor(173, 20, 87));
    sky.setColorAt(0.55, QColor(236, 64, 122));
    sky.setColorAt(1.0, QColor(255, 138, 128));
    painter.fillRect(canvas, sky);

    // A soft white glow, fading to clear at 380 from (480, 120), is laid over the sky.
    QRadialGradient glow(QPointF(480, 120), 380);
    glow.setColorAt(0.0, QColor(255, 255, 255, 70));
    glow.setColorAt(1.0, QColor(255, 255, 255, 0));
    painter.fillRect(canvas, glow);

    // Floating hearts, smaller and fainter towards the text.
    Scatter scatter(20240214u);
    painter.setPen(Qt::NoPen);
    for (int i = 0, count = ScatterCount(26, canvas); i < count; ++i) {
        const QPointF centre = scatter.NextPoint(canvas);
        // Hearts right of x = 240 are smaller and fainter. Both branches take one draw each for
        // width and alpha, so every heart uses four draws and the sequence stays the same
        // whichever branch runs.
        const bool nearText = centre.x() > 240;
        const qreal width = nearText ? scatter.Next(10, 22) : scatter.Next(16, 34);
        const int alpha = nearText ? static_cast<int>(scatter.Next(35, 70)) : static_cast<int>(scatter.Next(60, 120));
        painter.setBrush(QColor(255, 255, 255, alpha));
        painter.drawPath(HeartPath(centre, width));
    }

    // The ring is painted last so it covers any hearts behind it.
    PaintRing(painter, QPointF(122, 170));
}
