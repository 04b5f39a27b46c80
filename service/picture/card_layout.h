// A card for link previews (kCardWidth by kCardHeight, 1.91:1): the picture
// whole, at the card's width, on a canvas of the card's shape that the design's
// card art (or its art, mirrored at its edges) continues above and below it. It is drawn at scale 2 on a canvas
// of the card's shape and brought down to the card's size, so that the text
// is laid exactly as on the scale-2 picture, lines and breaks alike.
#pragma once

#include <QImage>
#include <QRectF>

#include "service/greeting/picture_request.h"
#include "service/picture/greeting_design.h"

// The canvas a card is drawn on, in pixels at scale 2: the picture's width,
// and the height that gives the card's shape (within a pixel).
inline constexpr int kCardCanvasScale = 2;
inline constexpr int kCardCanvasWidth = kPictureWidth * kCardCanvasScale;
inline constexpr int kCardCanvasHeight = (kCardCanvasWidth * kCardHeight + kCardWidth / 2) / kCardWidth;
// The picture's first row on it: the picture sits in the middle.
inline constexpr int kCardPictureTop = (kCardCanvasHeight - kPictureHeight * kCardCanvasScale) / 2;

// A canvas for a design without card art: its art (at kCardCanvasScale) in
// the middle, and in the bands above and below it the art mirrored at its
// top and bottom edges. Throws PictureNotDrawn when no memory is to be had for it.
QImage MirroredCardBackdrop(const QImage& art);

// The picture's part of a canvas, sharing its pixels: what is drawn on it is
// drawn on `canvas`, which must outlive it and keep its pixels where they are.
QImage PictureAreaOf(QImage& canvas);

// The canvas brought down to the card's size. Throws PictureNotDrawn when no
// memory is to be had for it.
QImage ShrinkToCard(const QImage& canvas);

// Where an area of the picture (in the designs' units) lies on the card, in the card's pixels.
QRectF CardAreaOf(const QRectF& pictureArea);
