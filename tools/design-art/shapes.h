// Vector ornaments shared by the picture designs.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <cstdint>

class QPainter;

// A heart of the given width centred on `centre`; it is about 0.95 times as tall as wide.
QPainterPath HeartPath(QPointF centre, qreal width);

// A four-pointed sparkle with the given outer radius.
QPainterPath SparklePath(QPointF centre, qreal radius);

// `count` round dots of `colour` scattered over `area` from `seed`, each with a
// radius and an opacity drawn from the given ranges.
void PaintScatteredDots(QPainter& painter, const QRectF& area, std::uint32_t seed, int count, qreal minRadius,
                        qreal maxRadius, QColor colour, int minAlpha, int maxAlpha);

// How many of the ornaments that a picture scatters `perPicture` of go on
// `canvas`, so that a larger canvas is as thickly strewn: `perPicture` on the
// picture's own area.
int ScatterCount(int perPicture, const QRectF& canvas);
