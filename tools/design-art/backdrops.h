// Today's four designs' backdrops as Qt painters: the source of the art in
// service/designs/data/, which make_design_art paints from them.
#pragma once

#include <QPainter>
#include <QRectF>

// The picture's area, in the units the backdrops are laid out in.
inline constexpr int kPictureWidth = 752;
inline constexpr int kPictureHeight = 288;
inline const QRectF kPictureArea(0, 0, kPictureWidth, kPictureHeight);

// Each paints over `canvas`, which holds kPictureArea (a card's is taller):
// fills and scattered ornaments cover it all and a frame follows its edges,
// while the main ornaments keep their places in the picture's area.
void PaintRoseBackdrop(QPainter& painter, const QRectF& canvas);
void PaintRedWeddingBackdrop(QPainter& painter, const QRectF& canvas);
void PaintStarryNightBackdrop(QPainter& painter, const QRectF& canvas);
void PaintPastelBalloonsBackdrop(QPainter& painter, const QRectF& canvas);
