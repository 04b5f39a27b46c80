// Gets the picture out of the picture box the ways a desktop user expects: a
// context menu with 复制 (copy to the clipboard) and 另存为… (save as), and
// dragging the picture out of the box. Both give the stored bytes under their
// own MIME type and the picture as an image; a drag adds a file with the bytes.
// Nothing here takes the keyboard focus or changes what the box does otherwise.
#pragma once

#include <QObject>
#include <QPoint>

#include <memory>
#include <optional>

class PictureBox;
class QMenu;
class QMimeData;
class QTemporaryDir;

class PictureSharing : public QObject {
    Q_OBJECT
public:
    // Watches the box's mouse events; owned by the box.
    explicit PictureSharing(PictureBox* box);
    ~PictureSharing() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowMenu(const QPoint& globalPosition);
    void CopyPicture();
    void SavePictureAs();
    void DragPicture();
    // The box's bytes and their image, or nothing when the box shows no picture.
    std::unique_ptr<QMimeData> PictureData() const;

    PictureBox* box_;
    // Made on first use, so that starting the window pays for none of it.
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QTemporaryDir> dragDirectory_;
    std::optional<QPoint> pressedAt_;  // where the left button went down on a picture
};

// Gives the box its context menu and drag.
void AttachPictureSharing(PictureBox* box);
