// How a screen reader sees the picture box: an image with its control's name and
// a description of the picture it shows.
#pragma once

#include <QString>
#include <optional>

#include "imaging/picture_kind.h"

class QSize;

// "JPEG 图片，752×288", or "没有图片" when the box shows nothing.
QString DescribePicture(std::optional<imaging::PictureKind> kind, const QSize& size);

// Lets Qt's accessibility find the picture box's interface; harmless to call twice.
void InstallPictureBoxAccessibility();
