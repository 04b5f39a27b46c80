// The picture designs, one for each greeting: a backdrop with ornaments, and how
// the text sits on it.
#pragma once

#include <array>

#include <QColor>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include "service/greeting/greetings.h"

inline constexpr int kPictureWidth = 752;
inline constexpr int kPictureHeight = 288;
// The picture's own area, in the units the designs are laid out in.
inline const QRectF kPictureArea(0, 0, kPictureWidth, kPictureHeight);

struct GreetingDesign {
    QString sentence;             // "嫁给我吧" and so on
    QStringList families;         // main face first; the others stand in for missing glyphs
                                  // (the faces that are installed: Renderer::Faces)
    QColor nameColor;
    QColor sentenceColor;
    QColor shadowColor;           // drawn under the text at shadowOffset
    QPointF shadowOffset;
    QRectF textBox;               // where name and sentence go, centred
    int sentencePx = 54;          // sentence size under a name at full size
    int soloSentencePx = 100;     // sentence size when there is no name
    // Paints the backdrop over `canvas`, which holds kPictureArea (a card's is
    // taller): fills and scattered ornaments cover it all and a frame follows its
    // edges, while the main ornaments keep their places in the picture's area.
    void (*paintBackdrop)(QPainter& painter, const QRectF& canvas) = nullptr;
};

// One design for each row of the greetings table, in its order.
std::array<GreetingDesign, kTemplateCount> MakeGreetingDesigns();

// The backdrops, one per design, each in a file of its own.
void PaintRoseBackdrop(QPainter& painter, const QRectF& canvas);
void PaintRedWeddingBackdrop(QPainter& painter, const QRectF& canvas);
void PaintStarryNightBackdrop(QPainter& painter, const QRectF& canvas);
void PaintPastelBalloonsBackdrop(QPainter& painter, const QRectF& canvas);
