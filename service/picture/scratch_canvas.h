// A drawing thread's own copy of a design's backdrop at one scale to draw on:
// after each picture is encoded, only the areas under its text are put back
// from the backdrop. This spares copying the whole 866 KB (at scale 2,
// 3.5 MB) backdrop for every picture.
#pragma once

#include <vector>

#include <QImage>
#include <QRect>

class ScratchCanvas {
public:
    // The canvas holding `backdrop`'s pixels, to draw on. Should the picture
    // drawn on it not be restored (drawing threw), the next one starts from a
    // fresh copy. Throws PictureNotDrawn when no memory is to be had for it.
    QImage& Bare(const QImage& backdrop);
    // Puts `backdrop` back under `changed`: the canvas is bare again.
    void Restore(const QImage& backdrop, const std::vector<QRect>& changed);

private:
    QImage image_;       // never shared, so writing to it never copies it
    bool dirty_ = true;  // not the bare backdrop (or not made yet)
};
