/*
 * Builds the program's window from static descriptions and lets the commands read and write
 * control properties by number. The constructor suspends event delivery, creates every control
 * hidden, sets tab order and accessibility, shows the controls, then resumes delivery and sends
 * the created event, so no handler sees a half-built window. Button clicks reach EventDelivery
 * through lambdas that carry the control's name. event() keeps the client size matched to the
 * fixed outer size as the frame becomes known, and ReadProperty and WriteProperty turn property
 * numbers into widget calls, moving edit text between QString and the program's 8-bit text through
 * UTF-16 little-endian bytes.
 */
#include "app/main_window.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "app/drop_down_rows.h"
#include "app/picture_box.h"
#include "app/picture_sharing.h"
#include "app/platform_window.h"
#include "app/program_icon_pixels.h"
#include "app/window_accessibility.h"
#include "app/window_description.h"
#include "encoding/code_page.h"

void OnMainWindowCreated(PropertyAccess&)
{
}

namespace {

// Puts every image of kProgramIconImages into one QIcon so the platform can pick the size it
// needs; each image is read as square ARGB32 pixels, image.size on a side, and QPixmap::fromImage
// makes the pixmap from it.
QIcon ProgramIcon()
{
    QIcon icon;
    for (const ProgramIconImage& image : kProgramIconImages) {
        icon.addPixmap(QPixmap::fromImage(QImage(reinterpret_cast<const uchar*>(image.pixels), image.size,
                                                 image.size, QImage::Format_ARGB32)));
    }
    return icon;
}

// CustomizeWindowHint drops the default decorations, so only the hints listed here apply and no
// maximise button is asked for.
constexpr Qt::WindowFlags kWindowFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                         Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                         Qt::WindowCloseButtonHint;

QFont LabelFont()
{
    // No family of its own: the platform picks its default face for the request.
    QFont font;
    // Sized in pixels rather than points, matching the pixel geometry the controls are given.
    font.setPixelSize(12);
    font.setWeight(QFont::Bold);
    return font;
}

// The edit box's text as the program's 8-bit text, GB18030: every character the
// box can hold has a form there, so every name survives whole.
Text ToSystemText(const QString& text)
{
    // Each UTF-16 unit is stored low byte first, then a two-byte zero ends the text; for "ab" that
    // is 61 00 62 00 00 00, six bytes, exactly the 2 * (2 + 1) reserved.
    ByteSet wide;
    wide.reserve(2 * (static_cast<std::size_t>(text.size()) + 1));
    for (QChar unit : text) {
        wide.push_back(static_cast<std::uint8_t>(unit.unicode() & 0xFF));
        wide.push_back(static_cast<std::uint8_t>(unit.unicode() >> 8));
    }
    wide.insert(wide.end(), {0, 0});
    return WideToText(wide, 0);
}

QString FromSystemText(const Text& text)
{
    const ByteSet wide = TextToWide(text, 0);
    QString result;
    // Reads whole byte pairs, low byte first, up to the first zero unit; an odd trailing byte is
    // ignored.
    for (std::size_t i = 0; i + 1 < wide.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(wide[i] | (wide[i + 1] << 8));
        if (unit == 0) break;
        result.append(QChar(unit));
    }
    return result;
}

}  // namespace

MainWindow::MainWindow(std::span<const HandlerBinding> handlers)
    : QWidget(nullptr, kWindowFlags), delivery_(handlers)
{
    // Until Resume, Deliver drops every event, so a click or other event cannot reach a handler
    // while controls are still being made.
    delivery_.Suspend();

    // The window deletes itself when closed, so a kept pointer to it is dangling after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromUtf8(kMainWindowDescription.title));
    setWindowIcon(ProgramIcon());
    // Fills the window with the palette's button colour, the same colour PictureBox paints behind
    // its picture.
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    // The frame is unknown until the window manager has framed the window, so the
    // client starts at the outer size and shrinks once the frame is reported.
    setFixedSize(kMainWindowDescription.outerWidth, kMainWindowDescription.outerHeight);
    // Centred on the primary screen only when PlacesItsWindow() says so; an outer width of 600 on
    // a 1920-wide screen at x 0 gives x (1920 - 600) / 2 = 660.
    if (PlacesItsWindow()) {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        move(screen.x() + (screen.width() - kMainWindowDescription.outerWidth) / 2,
             screen.y() + (screen.height() - kMainWindowDescription.outerHeight) / 2);
    }

    // controls_ is indexed by each name's numeric value, so every described name must fit the
    // seven slots. Creating in reverse leaves earlier descriptions stacked above later ones, since
    // Qt stacks later-created children on top.
    for (auto it = kControlDescriptions.rbegin(); it != kControlDescriptions.rend(); ++it) {
        controls_[static_cast<std::size_t>(it->name)] = CreateControl(*it);
    }
    // Runs after every control exists, because setTabOrder links two existing widgets.
    ApplyTabOrder();
    MakeAccessible(*this);
    for (QWidget* control : controls_) control->show();
    Control(ControlName::名字)->setFocus();

    // Resumed before the created event, which would otherwise be dropped; its empty source matches
    // the binding whose source is std::nullopt.
    delivery_.Resume();
    delivery_.Deliver(*this, std::nullopt, EventKind::Created);
}

QWidget* MainWindow::CreateControl(const ControlDescription& description)
{
    const QString content = QString::fromUtf8(description.content);
    QWidget* control = nullptr;
    switch (description.kind) {
    case ControlKind::PushButton: {
        auto* button = new QPushButton(content, this);
        // Never a default button: Enter runs no command anywhere in this window.
        button->setAutoDefault(false);
        button->setDefault(false);
        // Copied out so that the lambda keeps the name by value after the description loop moves
        // on.
        const ControlName name = description.name;
        connect(button, &QPushButton::clicked, this,
                [this, name] { delivery_.Deliver(*this, name, EventKind::Click); });
        control = button;
        break;
    }
    case ControlKind::TextLabel: {
        auto* label = new QLabel(content, this);
        label->setFont(LabelFont());
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Clicks on a label pass through to whatever lies beneath it.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        control = label;
        break;
    }
    case ControlKind::DropDownList: {
        auto* list = new QComboBox(this);
        list->setEditable(false);
        for (const char* item : kTemplateItems) list->addItem(QString::fromUtf8(item));
        MakeRowsOnePixelTaller(list);
        // -1 means no selection; an initial index of 5 with three items clamps to 2.
        list->setCurrentIndex(std::clamp(kInitialTemplate, -1, list->count() - 1));
        control = list;
        break;
    }
    case ControlKind::EditBox: {
        auto* edit = new QLineEdit(this);
        edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        control = edit;
        break;
    }
    case ControlKind::PictureBox: {
        auto* box = new PictureBox(this);
        AttachPictureSharing(box);
        control = box;
        break;
    }
    }
    control->setObjectName(QString::fromUtf8(description.objectName));
    // A control with empty content text falls back to its objectName as the name screen readers
    // announce.
    control->setAccessibleName(content.isEmpty() ? control->objectName() : content);
    // A control that is not a tab stop takes focus neither by Tab nor by click.
    if (!description.tabStop) control->setFocusPolicy(Qt::NoFocus);

    // The closed drop-down list is as high as the platform makes it for its font;
    // the open list sizes itself.
    const int height = description.kind == ControlKind::DropDownList ? control->sizeHint().height()
                                                                      : description.height;
    control->setGeometry(description.left, description.top, description.width, height);
    // Stays hidden until the constructor shows all controls together.
    control->hide();
    return control;
}

void MainWindow::ApplyTabOrder()
{
    // Tab stops by tab number; equal numbers keep reverse description order.
    std::vector<const ControlDescription*> order;
    for (auto it = kControlDescriptions.rbegin(); it != kControlDescriptions.rend(); ++it) {
        // Walking in reverse then sorting stably gives equal numbers reverse order: A (tab 2), B
        // (tab 1), C (tab 1) become C, B, A, linked C→B and B→A.
        if (it->tabStop) order.push_back(&*it);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto* a, const auto* b) { return a->tabNumber < b->tabNumber; });
    for (std::size_t i = 1; i < order.size(); ++i) {
        setTabOrder(Control(order[i - 1]->name), Control(order[i]->name));
    }
}

QSize MainWindow::ClientSizeForOuterSize() const
{
    return ::ClientSizeForOuterSize(QSize(kMainWindowDescription.outerWidth, kMainWindowDescription.outerHeight),
                                    windowHandle());
}

void MainWindow::KeepOuterSize()
{
    const QSize client = ClientSizeForOuterSize();
    // Checked first because setFixedSize raises a Resize event that calls this again; with equal
    // sizes that second call changes nothing and the loop ends.
    if (client != size()) setFixedSize(client);
}

bool MainWindow::event(QEvent* event)
{
    switch (event->type()) {
    // The frame size can become known at any of these moments, so each rechecks the client size.
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowActivate:
        KeepOuterSize();
        break;
    case QEvent::WinIdChange:
        // Runs each time Qt creates a new native window for this widget.
        ClearWindowTitle(this);
        break;
    case QEvent::WindowStateChange:
        // The window is never maximised, also where a frame drawn by Qt itself
        // (on Wayland) offers to.
        if (windowState() & Qt::WindowMaximized) setWindowState(windowState() & ~Qt::WindowMaximized);
        break;
    default:
        break;
    }
    // Every event still gets Qt's normal handling after the checks above.
    return QWidget::event(event);
}

// Position, size, tag, visibility and disabled state apply to any control; the edit text, list
// selection and picture apply only to matching widget types, and every other request yields
// std::monostate.
PropertyValue MainWindow::ReadProperty(ControlName name, int number) const
{
    QWidget* control = Control(name);
    switch (number) {
    case PropertyLeft: return control->x();
    case PropertyTop: return control->y();
    case PropertyWidth: return control->width();
    case PropertyHeight: return control->height();
    // Kept as the dynamic property "tag"; a tag never written reads as an empty string.
    case PropertyTag: return control->property("tag").toByteArray().toStdString();
    // Visible relative to the window, so a shown control reads 1 even while the window itself is
    // hidden.
    case PropertyVisible: return std::int32_t{control->isVisibleTo(this)};
    case PropertyDisabled: return std::int32_t{!control->isEnabled()};
    case PropertyMousePointer: return std::int32_t{0};
    default: break;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(control); edit && number == PropertyEditText) {
        return ToSystemText(edit->text());
    }
    if (auto* list = qobject_cast<QComboBox*>(control); list && number == PropertyListSelection) {
        return std::int32_t{list->currentIndex()};
    }
    if (auto* box = qobject_cast<PictureBox*>(control); box && number == PropertyPicture) {
        return box->ReadPicture();
    }
    return std::monostate{};
}

void MainWindow::WriteProperty(ControlName name, int number, const PropertyValue& value)
{
    QWidget* control = Control(name);
    // A value of the wrong alternative is ignored: text written to PropertyLeft, for one, changes
    // nothing.
    const auto* whole = std::get_if<std::int32_t>(&value);
    const auto* text = std::get_if<Text>(&value);
    switch (number) {
    case PropertyLeft: if (whole) control->move(*whole, control->y()); return;
    case PropertyTop: if (whole) control->move(control->x(), *whole); return;
    case PropertyWidth: if (whole) control->resize(*whole, control->height()); return;
    case PropertyHeight: if (whole) control->resize(control->width(), *whole); return;
    case PropertyTag: if (text) control->setProperty("tag", QByteArray::fromStdString(*text)); return;
    case PropertyVisible: if (whole) control->setVisible(*whole != 0); return;
    case PropertyDisabled: if (whole) control->setEnabled(*whole == 0); return;
    default: break;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(control); edit && text && number == PropertyEditText) {
        edit->setText(FromSystemText(*text));
    } else if (auto* list = qobject_cast<QComboBox*>(control); list && whole && number == PropertyListSelection) {
        list->setCurrentIndex(std::clamp(*whole, -1, list->count() - 1));
    } else if (auto* box = qobject_cast<PictureBox*>(control); box && number == PropertyPicture) {
        // Bytes replace the picture; an empty value clears it by writing no bytes.
        if (const auto* bytes = std::get_if<ByteSet>(&value)) box->WritePicture(*bytes);
        else if (std::holds_alternative<std::monostate>(value)) box->WritePicture({});
    }
}

MainWindow* CreateMainWindow(std::span<const HandlerBinding> handlers)
{
    auto* window = new MainWindow(handlers);
    window->show();
    window->activateWindow();
    window->raise();
    return window;
}
