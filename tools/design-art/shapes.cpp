/*
 * Builds the shared heart and sparkle outlines and scatters dots from a seeded Scatter.
 * ScatterCount scales how many ornaments a canvas gets by its area against the picture's. Shapes
 * come back as paths that callers fill with their own brush and pen.
 */
#include "tools/design-art/shapes.h"

#include <cmath>

#include <QPainter>
#include <QTransform>

#include "tools/design-art/backdrops.h"
#include "tools/design-art/scatter.h"

QPainterPath HeartPath(QPointF centre, qreal width)
{
    // Drawn in a unit box: lobes on top, the tip at the bottom.
    QPainterPath unit;
    // The path starts at the notch between the lobes, goes round the left lobe to the tip at (0,
    // 0.46), and comes back up the right lobe.
    unit.moveTo(0, -0.22);
    unit.cubicTo(0.0, -0.50, -0.50, -0.52, -0.50, -0.16);
    unit.cubicTo(-0.50, 0.12, -0.16, 0.28, 0, 0.46);
    unit.cubicTo(0.16, 0.28, 0.50, 0.12, 0.50, -0.16);
    unit.cubicTo(0.50, -0.52, 0.0, -0.50, 0, -0.22);
    unit.closeSubpath();
    QTransform place;
    place.translate(centre.x(), centre.y());
    // Translate then scale maps a unit point p to centre + p * width, so with a width of 200 the
    // tip lands 92 below the centre.
    place.scale(width, width);
    return place.map(unit);
}

QPainterPath SparklePath(QPointF centre, qreal radius)
{
    // Control points this close to the centre pull the sides inward: for a radius of 10 they sit
    // 1.8 from the centre along each diagonal.
    const qreal waist = radius * 0.18;
    QPainterPath path;
    path.moveTo(centre + QPointF(0, -radius));
    path.quadTo(centre + QPointF(waist, -waist), centre + QPointF(radius, 0));
    path.quadTo(centre + QPointF(waist, waist), centre + QPointF(0, radius));
    path.quadTo(centre + QPointF(-waist, waist), centre + QPointF(-radius, 0));
    path.quadTo(centre + QPointF(-waist, -waist), centre + QPointF(0, -radius));
    path.closeSubpath();
    return path;
}

void PaintScatteredDots(QPainter& painter, const QRectF& area, std::uint32_t seed, int count, qreal minRadius,
                        qreal maxRadius, QColor colour, int minAlpha, int maxAlpha)
{
    Scatter scatter(seed);
    // Each dot draws x, y, radius and alpha in that order. `colour` is a copy, so setting its
    // alpha leaves the caller's colour unchanged.
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const QPointF at = scatter.NextPoint(area);
        const qreal radius = scatter.Next(minRadius, maxRadius);
        colour.setAlpha(static_cast<int>(scatter.Next(minAlpha, maxAlpha)));
        painter.setBrush(colour);
        painter.drawEllipse(at, radius, radius);
    }
}

int ScatterCount(int perPicture, const QRectF& canvas)
{
    // A canvas twice the picture's area with 14 per picture gives 28. std::lround rounds halves
    // away from zero, and a zero-area canvas gives none.
    const qreal share = canvas.width() * canvas.height() / (kPictureArea.width() * kPictureArea.height());
    return static_cast<int>(std::lround(perPicture * share));
}
