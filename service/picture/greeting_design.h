// How a design's text sits on its art, as the drawing uses it: made from the
// design's folder (service/designs/), whose description says it all.
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include "service/greeting/design_description.h"

inline constexpr int kPictureWidth = kDesignWidth;
inline constexpr int kPictureHeight = kDesignHeight;
// The picture's own area, in the units the designs are laid out in.
inline const QRectF kPictureArea(0, 0, kPictureWidth, kPictureHeight);

struct GreetingDesign {
    int id = 0;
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
};

// The design a description says, its faces followed by the stand-ins every
// design shares (emoji, other alphabets, the CJK extensions) that it does not
// list itself.
GreetingDesign MakeGreetingDesign(const DesignDescription& description);
