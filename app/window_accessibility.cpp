#include "app/window_accessibility.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QLabel>

#include "app/main_window.h"
#include "app/picture_box_accessible.h"

namespace {

// The window's name for screen readers; its title bar still shows no text.
constexpr char kAccessibleWindowName[] = "表白";

struct LabelLink {
    ControlName label;
    ControlName control;
};
constexpr LabelLink kLabelLinks[] = {
    {ControlName::透明标签1, ControlName::名字},
    {ControlName::透明标签2, ControlName::离婚},
};

// The main window is a frame to screen readers, as top-level windows are,
// rather than the plain filler that Qt makes of a top-level QWidget.
QAccessibleInterface* CreateMainWindowAccessible(const QString&, QObject* object)
{
    if (auto* window = qobject_cast<MainWindow*>(object)) return new QAccessibleWidget(window, QAccessible::Window);
    return nullptr;
}

// Qt keeps the first interface it makes for a widget, and widgets are asked for
// one as soon as they exist: the factories are in place before any widget is.
void InstallAccessibleInterfaces()
{
    InstallPictureBoxAccessibility();
    QAccessible::installFactory(CreateMainWindowAccessible);
}
Q_COREAPP_STARTUP_FUNCTION(InstallAccessibleInterfaces)

}  // namespace

void MakeAccessible(MainWindow& window)
{
    window.setAccessibleName(QString::fromUtf8(kAccessibleWindowName));
    for (const LabelLink& link : kLabelLinks) {
        auto* label = qobject_cast<QLabel*>(window.Control(link.label));
        QWidget* control = window.Control(link.control);
        // The buddy gives both ends their relation (label-for, labelled-by). No
        // label text has an ampersand, so this adds no keyboard shortcut.
        label->setBuddy(control);
        QString name = label->text();
        if (name.endsWith(QChar(u'：'))) name.chop(1);
        control->setAccessibleName(name);
    }
}
