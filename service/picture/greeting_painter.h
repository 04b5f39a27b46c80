// Draws the greeting picture for a request: the design's backdrop, the name and
// the sentence, as a 752×288 image and as JPEG bytes; at scale 2 the same
// picture with twice the pixels each way, 1504×576.
#pragma once

#include <QImage>
#include <QString>

#include "encoding/text.h"
#include "service/greeting/draw_cost.h"
#include "service/greeting/picture_request.h"

// Needs a QGuiApplication (for the fonts); safe to call from several threads.
// Throws PictureNotDrawn when memory runs out on the way.
QImage PaintGreeting(const PictureRequest& request);

// PaintGreeting encoded as a progressive JPEG; the same request gives the same
// bytes. Throws PictureNotDrawn as PaintGreeting does.
ByteSet DrawGreeting(const PictureRequest& request);

// The name as it will be drawn: characters that none of the designs' installed
// faces can draw (combining marks and joiners included) are left out, rather than
// shown as boxes or searched for among every installed font, and very long names
// are cut, since only the start of them fits anyway.
QString DrawableName(const std::string& utf8);

// How a character of a drawable name is drawn, for the estimate of work: by the
// colour face, by a one-weight face that is widened, or by another outline face.
GlyphKind DrawnGlyphKind(char32_t code);
