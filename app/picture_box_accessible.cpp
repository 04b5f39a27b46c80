/*
 * Gives the picture box an accessible interface with the Graphic role that also answers as an
 * image. Its description and image size are read from the box's Kind() and PictureSize() on each
 * request, so they follow every WritePicture. The factory makes an interface only for PictureBox
 * objects and returns null for others, leaving them to Qt's own interfaces.
 */
#include "app/picture_box_accessible.h"

#include <QAccessibleWidget>
#include <QSize>

#include "app/picture_box.h"

namespace {

// Both PCX kinds share one name; a value not listed gives an empty name.
const char* KindName(imaging::PictureKind kind)
{
    switch (kind) {
    case imaging::PictureKind::Bmp: return "BMP";
    case imaging::PictureKind::Jpeg: return "JPEG";
    case imaging::PictureKind::Ico: return "ICO";
    case imaging::PictureKind::Cur: return "CUR";
    case imaging::PictureKind::Gif: return "GIF";
    case imaging::PictureKind::Pcx8:
    case imaging::PictureKind::Pcx1: return "PCX";
    }
    return "";
}

// The box as an image (AT-SPI's image role and image interface).
class PictureBoxAccessible : public QAccessibleWidget, public QAccessibleImageInterface {
public:
    explicit PictureBoxAccessible(PictureBox* box) : QAccessibleWidget(box, QAccessible::Graphic) {}

    QString text(QAccessible::Text kind) const override
    {
        // Only the description is replaced; the name and other texts come from the widget as
        // usual.
        if (kind == QAccessible::Description) return imageDescription();
        return QAccessibleWidget::text(kind);
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ImageInterface) return static_cast<QAccessibleImageInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString imageDescription() const override
    {
        const auto* box = static_cast<const PictureBox*>(widget());
        return DescribePicture(box->Kind(), box->PictureSize());
    }
    QSize imageSize() const override { return static_cast<const PictureBox*>(widget())->PictureSize(); }
    // The picture is scaled to fill the whole box, so its position is the box's top-left corner.
    QPoint imagePosition() const override { return rect().topLeft(); }
};

QAccessibleInterface* CreatePictureBoxAccessible(const QString&, QObject* object)
{
    if (auto* box = qobject_cast<PictureBox*>(object)) return new PictureBoxAccessible(box);
    return nullptr;
}

}  // namespace

QString DescribePicture(std::optional<imaging::PictureKind> kind, const QSize& size)
{
    // With no kind or an empty size the box shows nothing; a GIF of 100 by 50 reads "GIF
    // 图片，100×50".
    if (!kind || size.isEmpty()) return QStringLiteral("没有图片");
    return QStringLiteral("%1 图片，%2×%3").arg(QLatin1String(KindName(*kind))).arg(size.width()).arg(size.height());
}

void InstallPictureBoxAccessibility()
{
    // Qt keeps each factory once, however often it is installed.
    QAccessible::installFactory(CreatePictureBoxAccessible);
}
