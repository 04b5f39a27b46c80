// The picture box: keeps the picture bytes it is given together with what they
// decode into and their kind, and draws them.
#pragma once

#include <QImage>
#include <QWidget>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "encoding/text.h"
#include "imaging/picture_kind.h"

namespace imaging {
class GifPlayer;
}

class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);
    ~PictureBox() override;

    // Keeps a copy of the bytes, whatever they hold, stops a running animation,
    // recognises the kind by the leading bytes and decodes once, and asks for a
    // repaint.
    void WritePicture(const ByteSet& bytes);
    // Exactly the bytes last written; empty when none were.
    ByteSet ReadPicture() const;

    // Whether the last write decoded into something to draw.
    bool HasPicture() const;
    // Whether a GIF animation's worker is running.
    bool IsAnimating() const;
    // The kind and pixel size of the picture shown; nothing and empty when none is.
    std::optional<imaging::PictureKind> Kind() const { return kind_; }
    QSize PictureSize() const;
    // The picture as it first appeared: a still picture whole, a GIF's first image
    // on its canvas. Null when none is shown. Shares the box's pixels, no copy.
    QImage Image() const { return still_.isNull() ? firstGifImage_ : still_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void StartAnimation();
    void StopAnimation();
    void Animate(std::stop_token stop);

    ByteSet stored_;
    QImage still_;  // the decoded picture unless it is a GIF
    std::optional<imaging::PictureKind> kind_;  // set when the bytes decoded
    QImage firstGifImage_;  // a GIF's canvas after its first image

    // A GIF: its player and canvas, shared between painting and the animation worker.
    std::mutex canvasMutex_;
    std::unique_ptr<imaging::GifPlayer> gif_;
    std::chrono::milliseconds firstDelay_{};  // how long the first image stays
    bool animationDue_ = false;              // start the worker at the next paint
    std::jthread animation_;
};
