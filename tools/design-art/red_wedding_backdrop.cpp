// Design 2, "来娶我吧": wedding red with a gold frame, corner scrolls and two
// joined hearts on the right.
#include <QLinearGradient>
#include <QRadialGradient>

#include "tools/design-art/backdrops.h"
#include "tools/design-art/scatter.h"
#include "tools/design-art/shapes.h"

namespace {

const QColor kGold(242, 201, 76);

// Two arcs curling into the corner at `corner`, mirrored by (dx, dy).
void PaintCornerScroll(QPainter& painter, QPointF corner, qreal dx, qreal dy)
{
    // With dx and dy of +1 or -1 the arcs point inward from the corner. The outer arc runs from 46
    // along x to 46 along y, bent by the corner itself, and the inner arc runs from 30 to 30
    // around (8, 8).
    QPainterPath scroll;
    scroll.moveTo(corner + QPointF(dx * 46, 0));
    scroll.quadTo(corner, corner + QPointF(0, dy * 46));
    scroll.moveTo(corner + QPointF(dx * 30, dy * 8));
    scroll.quadTo(corner + QPointF(dx * 8, dy * 8), corner + QPointF(dx * 8, dy * 30));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kGold, 2.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(scroll);
    // The pen is dropped so the dot between the arcs has no outline, which leaves the painter with
    // no pen and a gold brush.
    painter.setPen(Qt::NoPen);
    painter.setBrush(kGold);
    painter.drawEllipse(corner + QPointF(dx * 14, dy * 14), 3.5, 3.5);
}

// Fills a heart with a radial gradient lit from its upper left and reaching three quarters of its
// width, then outlines it in gold.
void PaintHeart(QPainter& painter, QPointF centre, qreal width, const QColor& light, const QColor& dark)
{
    QRadialGradient fill(centre + QPointF(-width * 0.18, -width * 0.2), width * 0.75);
    fill.setColorAt(0.0, light);
    fill.setColorAt(1.0, dark);
    painter.setBrush(fill);
    painter.setPen(QPen(kGold, 3));
    painter.drawPath(HeartPath(centre, width));
}

}  // namespace

void PaintRedWeddingBackdrop(QPainter& painter, const QRectF& canvas)
{
    // These are fixed picture coordinates, so on a larger canvas the area past the 520 radius
    // keeps the outer dark red.
    QRadialGradient red(QPointF(300, 130), 520);
    red.setColorAt(0.0, QColor(222, 34, 44));
    red.setColorAt(1.0, QColor(128, 8, 18));
    painter.fillRect(canvas, red);

    // Faint gold dust.
    Scatter scatter(5201314u);
    painter.setPen(Qt::NoPen);
    // The dust is drawn inline rather than with PaintScatteredDots because it is inset 20 from the
    // edges and has separate x and y radii. Each speck takes five draws from the sequence, so
    // reordering them moves every speck after.
    for (int i = 0, count = ScatterCount(40, canvas); i < count; ++i) {
        const QPointF at = scatter.NextPoint(canvas.adjusted(20, 20, -20, -20));
        painter.setBrush(QColor(255, 215, 120, static_cast<int>(scatter.Next(40, 110))));
        // Separate statements keep rx drawn before ry.
        const qreal rx = scatter.Next(1, 2.6);
        const qreal ry = scatter.Next(1, 2.6);
        painter.drawEllipse(at, rx, ry);
    }

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kGold, 3));
    // The frame is double: an outer line inset 12, a fainter one inset 20, and the scrolls tucked
    // inside at 28.
    painter.drawRoundedRect(canvas.adjusted(12, 12, -12, -12), 10, 10);
    painter.setPen(QPen(QColor(242, 201, 76, 160), 1));
    painter.drawRoundedRect(canvas.adjusted(20, 20, -20, -20), 6, 6);
    const QRectF corners = canvas.adjusted(28, 28, -28, -28);
    PaintCornerScroll(painter, corners.topLeft(), 1, 1);
    PaintCornerScroll(painter, corners.topRight(), -1, 1);
    PaintCornerScroll(painter, corners.bottomLeft(), 1, -1);
    PaintCornerScroll(painter, corners.bottomRight(), -1, -1);

    // The large gold heart goes first so the smaller red one, 48 right and 44 down, overlaps it.
    PaintHeart(painter, QPointF(630, 138), 118, QColor(255, 236, 170), QColor(214, 150, 30));
    PaintHeart(painter, QPointF(678, 182), 82, QColor(255, 120, 120), QColor(190, 16, 32));
    // PaintHeart left a gold pen; clearing it keeps the sparkles without an outline.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 246, 210, 230));
    painter.drawPath(SparklePath(QPointF(586, 84), 10));
    painter.drawPath(SparklePath(QPointF(712, 118), 7));
}
