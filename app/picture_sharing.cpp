#include "app/picture_sharing.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDrag>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QUrl>

#include "app/picture_box.h"
#include "imaging/picture_file_type.h"
#include "process/save_location.h"

namespace {

QByteArray ToByteArray(const ByteSet& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// A number for a name, like the numbered files of 保存, from a generator of its
// own so that the save command's sequence stays untouched.
QString SuggestedFileName(const imaging::PictureFileType& type)
{
    const int number = QRandomGenerator::global()->bounded(10000, 10000000);
    return QStringLiteral("%1.%2").arg(number).arg(QLatin1String(type.extension.data(), type.extension.size()));
}

// Where the save dialog opens: where 保存 puts its files.
QString SaveFolder()
{
    return QFile::decodeName(SaveDirectory().c_str());
}

// The dialog's choice of file type: the picture's own first, then any file.
QStringList TypeFilters(const imaging::PictureFileType& type)
{
    return {QString::fromUtf8(type.filter.data(), static_cast<qsizetype>(type.filter.size())),
            QStringLiteral("所有文件 (*)")};
}

// The extensions a filter offers, "jpg" and "jpeg" for "JPEG 图片 (*.jpg *.jpeg)";
// none for "所有文件 (*)".
QStringList FilterExtensions(const QString& filter)
{
    QStringList extensions;
    const qsizetype open = filter.lastIndexOf(u'(');
    for (const QString& pattern : filter.mid(open + 1).chopped(1).split(u' ', Qt::SkipEmptyParts)) {
        if (pattern.startsWith(QLatin1String("*.")) && pattern.size() > 2) extensions << pattern.mid(2);
    }
    return extensions;
}

// The name in the dialog with the extension of the chosen filter, unless it
// already ends in one of the filter's extensions.
QString NameForFilter(const QString& name, const QString& filter)
{
    const QStringList extensions = FilterExtensions(filter);
    if (extensions.isEmpty() || name.isEmpty()) return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0 && extensions.contains(name.mid(dot + 1), Qt::CaseInsensitive)) return name;
    return (dot > 0 ? name.left(dot) : name) + u'.' + extensions.constFirst();
}

}  // namespace

PictureSharing::PictureSharing(PictureBox* box) : QObject(box), box_(box)
{
    box->installEventFilter(this);
}

PictureSharing::~PictureSharing() = default;

void AttachPictureSharing(PictureBox* box)
{
    new PictureSharing(box);
}

bool PictureSharing::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != box_) return false;
    switch (event->type()) {
    case QEvent::ContextMenu:
        ShowMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && box_->HasPicture()) pressedAt_ = mouse->position().toPoint();
        break;
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (pressedAt_ && (mouse->buttons() & Qt::LeftButton) &&
            (mouse->position().toPoint() - *pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
            pressedAt_.reset();
            DragPicture();
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        pressedAt_.reset();
        break;
    default:
        break;
    }
    // The box's own handling of the mouse goes on as before.
    return false;
}

void PictureSharing::ShowMenu(const QPoint& globalPosition)
{
    if (!menu_) {
        // No parent: the menu is not one of the window's controls, so Escape closes
        // the menu alone rather than the whole window.
        menu_ = std::make_unique<QMenu>();
        menu_->setObjectName(QStringLiteral("pictureMenu"));
        menu_->addAction(QStringLiteral("复制"), this, &PictureSharing::CopyPicture)
            ->setObjectName(QStringLiteral("copyPicture"));
        menu_->addAction(QStringLiteral("另存为…"), this, &PictureSharing::SavePictureAs)
            ->setObjectName(QStringLiteral("savePictureAs"));
    }
    const bool shows = box_->HasPicture();
    for (QAction* action : menu_->actions()) action->setEnabled(shows);
    menu_->popup(globalPosition);
}

std::unique_ptr<QMimeData> PictureSharing::PictureData() const
{
    const auto kind = box_->Kind();
    if (!kind) return nullptr;
    const imaging::PictureFileType type = imaging::FileTypeOf(*kind);
    auto data = std::make_unique<QMimeData>();
    data->setData(QString::fromLatin1(type.mimeType.data(), static_cast<qsizetype>(type.mimeType.size())),
                  ToByteArray(box_->ReadPicture()));
    // Programs that want an image of their own kind (PNG, say) get it converted.
    data->setImageData(box_->Image());
    return data;
}

void PictureSharing::CopyPicture()
{
    if (auto data = PictureData()) QGuiApplication::clipboard()->setMimeData(data.release());
}

void PictureSharing::SavePictureAs()
{
    // The bytes shown when the user asked, whatever happens while the dialog is open.
    const ByteSet bytes = box_->ReadPicture();
    const auto kind = box_->Kind();
    if (!kind) return;
    const imaging::PictureFileType type = imaging::FileTypeOf(*kind);

    // Qt's own dialog, without a parent for the same reason as the menu; modal so
    // that no command runs while it is open.
    QFileDialog dialog(nullptr, QStringLiteral("另存为"), SaveFolder());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setNameFilters(TypeFilters(type));
    dialog.setDefaultSuffix(QLatin1String(type.extension.data(), type.extension.size()));
    dialog.selectFile(SuggestedFileName(type));
    // Another filter chosen: the name in the box takes its extension, and a name
    // typed without one gets it on saving.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
        const QStringList extensions = FilterExtensions(filter);
        dialog.setDefaultSuffix(extensions.isEmpty() ? QString() : extensions.constFirst());
        auto* nameBox = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (nameBox) nameBox->setText(NameForFilter(nameBox->text(), filter));
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;

    const QString path = dialog.selectedFiles().constFirst();
    QSaveFile file(path);
    const QByteArray content = ToByteArray(bytes);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        QMessageBox::warning(nullptr, QStringLiteral("另存为"),
                             QStringLiteral("无法保存到 %1：%2").arg(path, file.errorString()));
    }
}

void PictureSharing::DragPicture()
{
    std::unique_ptr<QMimeData> data = PictureData();
    if (!data) return;

    // File managers take a file: one with the bytes, in a folder of the program's
    // own that goes when the window does. Only the latest drag's file is kept.
    if (!dragDirectory_) dragDirectory_ = std::make_unique<QTemporaryDir>();
    if (dragDirectory_->isValid()) {
        const QDir directory(dragDirectory_->path());
        for (const QString& old : directory.entryList(QDir::Files)) QFile::remove(directory.filePath(old));
        const ByteSet bytes = box_->ReadPicture();
        QFile file(directory.filePath(SuggestedFileName(imaging::FileTypeOf(*box_->Kind()))));
        if (file.open(QIODevice::WriteOnly) && file.write(ToByteArray(bytes)) == static_cast<qint64>(bytes.size())) {
            file.close();
            data->setUrls({QUrl::fromLocalFile(file.fileName())});
        }
    }

    auto* drag = new QDrag(box_);
    drag->setMimeData(data.release());
    const QImage image = qvariant_cast<QImage>(drag->mimeData()->imageData());
    if (!image.isNull()) drag->setPixmap(QPixmap::fromImage(image.scaled(96, 96, Qt::KeepAspectRatio)));
    drag->exec(Qt::CopyAction);
}
