// Widget tests of the main window on Qt's offscreen platform.
#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include "app/keyboard_handling.h"
#include "app/main_window.h"
#include "app/picture_box.h"
#include "app/window_description.h"
#include "recording_handlers.h"
#include "support/names_table.h"

namespace {

// A shown, active main window with the keyboard handling the program installs.
struct ShownWindow {
    // The window is built with RecordingHandlers, so the generate and save clicks tests make show
    // up in the counters that init sets to zero.
    ShownWindow() : window(CreateMainWindow(RecordingHandlers()))
    {
        // The pointer is neither kept nor deleted here; its lifetime is left to what
        // KeyboardHandling does with the window it is given.
        new KeyboardHandling(window);
        QApplication::setActiveWindow(window);
        // A timeout is ignored: a test that needs focus then fails on its own checks, not here.
        [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(window);
    }
    // The escape tests close and delete the window themselves; the QPointer then holds null, and
    // deleting null does nothing.
    ~ShownWindow() { delete window.data(); }

    // qobject_cast gives null when the control is not a T, so a wrong type fails at its first use
    // in the test.
    template <class T = QWidget>
    T* control(ControlName name) const
    {
        return qobject_cast<T*>(window->Control(name));
    }

    // A QPointer, so tests can tell by isNull() that the window has been deleted.
    QPointer<MainWindow> window;
};

// The window's outer size and its controls' places, written out once for all the
// window tests (tests/support/window_layout.json).
QJsonObject WindowLayout()
{
    // BIAOBAI_WINDOW_LAYOUT is a path defined at build time.
    QFile file(BIAOBAI_WINDOW_LAYOUT);
    // qFatal stops the whole run: without the layout, no placement check means anything.
    if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", BIAOBAI_WINDOW_LAYOUT);
    // Bytes that are not a JSON object give an empty object, and the count comparison in
    // controlsSitAtTheirPlaces then fails.
    return QJsonDocument::fromJson(file.readAll()).object();
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function, because the click counters outlive each test's window.
    void init()
    {
        generateClicks = 0;
        saveClicks = 0;
    }

    void windowLooksAsDescribed()
    {
        ShownWindow shown;
        MainWindow& window = *shown.window;
        QCOMPARE(window.windowTitle(), QString());
        QCOMPARE(window.frameGeometry().size(), QSize(567, 189));
        // Equal minimum and maximum make the size fixed, so the user cannot resize the window.
        QCOMPARE(window.minimumSize(), window.maximumSize());
        QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(window.windowFlags() & Qt::WindowCloseButtonHint);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // The frame is centred on the primary screen; on 1920 x 1080 it sits at (1353/2, 891/2) =
        // (676, 445), in integer division.
        QCOMPARE(window.frameGeometry().topLeft(), QPoint((screen.width() - 567) / 2, (screen.height() - 189) / 2));
        QCOMPARE(window.backgroundRole(), QPalette::Button);
        QVERIFY(!window.windowIcon().isNull());
        QVERIFY(window.windowIcon().availableSizes().contains(QSize(32, 32)));
        QVERIFY(window.windowIcon().availableSizes().contains(QSize(16, 16)));
        // Larger images for screens at twice the density and more.
        QVERIFY(window.windowIcon().availableSizes().contains(QSize(64, 64)));
    }

    void maximisingLeavesTheWindowAsItIs()
    {
        // A frame that the toolkit draws itself (Wayland) may still offer to maximise.
        ShownWindow shown;
        shown.window->showMaximized();
        QCoreApplication::processEvents();
        // After the event loop has run, the window is still not maximised and keeps its fixed
        // size.
        QVERIFY(!shown.window->isMaximized());
        QCOMPARE(shown.window->frameGeometry().size(), QSize(567, 189));
    }

    void controlsAreCreatedInReverseDescriptionOrder()
    {
        ShownWindow shown;
        QStringList created;
        // children() keeps the order the children were added in; unnamed children such as helper
        // objects are skipped.
        for (QObject* child : shown.window->children()) {
            if (!child->objectName().isEmpty()) created << child->objectName();
        }
        QCOMPARE(created, (QStringList{"表白", "名字", "透明标签1", "离婚", "透明标签2", "按钮1", "按钮2"}));
    }

    void controlsSitAtTheirPlaces()
    {
        // The places come from the test's own layout, not from the program's
        // description, so a control put in the wrong place fails here.
        ShownWindow shown;
        const QJsonObject layout = WindowLayout();
        const QJsonObject places = layout["controls"].toObject();
        // Equal counts mean the layout file has no control more or fewer than the description.
        QCOMPARE(places.size(), int(kControlDescriptions.size()));
        QCOMPARE(shown.window->frameGeometry().size(),
                 QSize(layout["outer"].toArray()[0].toInt(), layout["outer"].toArray()[1].toInt()));
        for (const ControlDescription& d : kControlDescriptions) {
            const QJsonArray place = places[QString::fromUtf8(d.objectName)].toArray();
            QCOMPARE(place.size(), 4);
            QWidget* control = shown.control(d.name);
            QCOMPARE(control->objectName(), QString::fromUtf8(d.objectName));
            QVERIFY(control->isVisible());
            QVERIFY(control->isEnabled());
            // Closed, the list takes the height of its font.
            const int height = d.kind == ControlKind::DropDownList ? control->sizeHint().height() : place[3].toInt();
            const int expected[] = {place[0].toInt(), place[1].toInt(), place[2].toInt(), height};
            QCOMPARE(control->geometry(), QRect(expected[0], expected[1], expected[2], expected[3]));
            // The property number doubles as an index into expected, so PropertyLeft to
            // PropertyHeight must be 0 to 3 in that order.
            for (int number : {PropertyLeft, PropertyTop, PropertyWidth, PropertyHeight}) {
                QCOMPARE(std::get<std::int32_t>(shown.window->ReadProperty(d.name, number)), expected[number]);
            }
        }
    }

    void controlsStartWithTheirContent()
    {
        ShownWindow shown;
        QCOMPARE(shown.control<QPushButton>(ControlName::按钮1)->text(), QString("生成"));
        QCOMPARE(shown.control<QPushButton>(ControlName::按钮2)->text(), QString("保存"));
        for (auto name : {ControlName::按钮1, ControlName::按钮2}) {
            QVERIFY(!shown.control<QPushButton>(name)->autoDefault());
            QVERIFY(!shown.control<QPushButton>(name)->isDefault());
        }
        // The two labels share their checks: bold, 12 pixels, no background of their own, never
        // taking focus.
        for (auto [name, text] : {std::pair{ControlName::透明标签1, "名字："}, {ControlName::透明标签2, "内容"}}) {
            auto* label = shown.control<QLabel>(name);
            QCOMPARE(label->text(), QString(text));
            QCOMPARE(label->font().weight(), QFont::Bold);
            QCOMPARE(label->font().pixelSize(), 12);
            QVERIFY(!label->autoFillBackground());
            QCOMPARE(label->focusPolicy(), Qt::NoFocus);
        }
        auto* list = shown.control<QComboBox>(ControlName::离婚);
        QVERIFY(!list->isEditable());
        QCOMPARE(list->count(), 4);
        // The list shows kTemplateItems in its order and cannot be typed into.
        for (int i = 0; i < 4; ++i) QCOMPARE(list->itemText(i), QString::fromUtf8(kTemplateItems[i]));
        QCOMPARE(list->currentText(), QString("嫁给我吧"));
        QCOMPARE(shown.control<QLineEdit>(ControlName::名字)->text(), QString());
        QCOMPARE(shown.control(ControlName::表白)->focusPolicy(), Qt::NoFocus);
        QCOMPARE(shown.control(ControlName::名字)->accessibleName(), QString("名字"));
        QCOMPARE(shown.control(ControlName::按钮1)->accessibleName(), QString("生成"));
    }

    void listRowsAreOnePixelTaller()
    {
        ShownWindow shown;
        auto* list = shown.control<QComboBox>(ControlName::离婚);
        // A plain QComboBox holding the same first item gives the height an unchanged delegate
        // would report, measured with the same view option.
        QComboBox plain;
        plain.addItem(list->itemText(0));
        QStyleOptionViewItem option;
        option.initFrom(list->view());
        const QModelIndex index = list->model()->index(0, 0);
        QCOMPARE(list->itemDelegate()->sizeHint(option, index).height(),
                 plain.itemDelegate()->sizeHint(option, plain.model()->index(0, 0)).height() + 1);
    }

    void focusStartsInTheNameAndTabCycles()
    {
        ShownWindow shown;
        // Focus goes to the name first; the labels and the picture take no focus, so Tab visits
        // only four controls.
        QCOMPARE(QApplication::focusWidget(), shown.control(ControlName::名字));
        const ControlName order[] = {ControlName::离婚, ControlName::按钮1, ControlName::按钮2, ControlName::名字};
        for (ControlName next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), shown.control(next));
        }
        // From the name, Shift+Tab goes back to the last button, which closes the cycle.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), shown.control(ControlName::按钮2));
    }

    void enterRunsNoCommandAndSpaceClicks()
    {
        ShownWindow shown;
        // Both Return and keypad Enter are tried on every focusable control: neither one may click
        // a button or close the window.
        for (auto name : {ControlName::名字, ControlName::离婚, ControlName::按钮1, ControlName::按钮2}) {
            shown.control(name)->setFocus();
            QTest::keyClick(shown.control(name), Qt::Key_Return);
            QTest::keyClick(shown.control(name), Qt::Key_Enter, Qt::KeypadModifier);
        }
        QCOMPARE(generateClicks + saveClicks, 0);
        QVERIFY(shown.window->isVisible());

        shown.control(ControlName::按钮1)->setFocus();
        // Space on a focused button clicks it, as a mouse click does.
        QTest::keyClick(shown.control(ControlName::按钮1), Qt::Key_Space);
        QCOMPARE(generateClicks, 1);
        QTest::mouseClick(shown.control(ControlName::按钮2), Qt::LeftButton);
        QCOMPARE(saveClicks, 1);
    }

    void escapeAloneClosesFromEveryControl_data()
    {
        // The control travels as an int, because a column's type must be known to Qt's meta-type
        // system, and int needs no registration.
        QTest::addColumn<int>("control");
        QTest::newRow("名字") << int(ControlName::名字);
        QTest::newRow("离婚") << int(ControlName::离婚);
        QTest::newRow("按钮1") << int(ControlName::按钮1);
        QTest::newRow("按钮2") << int(ControlName::按钮2);
    }

    void escapeAloneClosesFromEveryControl()
    {
        QFETCH(int, control);
        ShownWindow shown;
        QWidget* focused = shown.control(static_cast<ControlName>(control));
        focused->setFocus();
        // Escape together with Ctrl, Shift or Alt leaves the window open.
        for (auto modifier : {Qt::ControlModifier, Qt::ShiftModifier, Qt::AltModifier}) {
            QTest::keyClick(focused, Qt::Key_Escape, modifier);
            QVERIFY(shown.window->isVisible());
        }
        QTest::keyClick(focused, Qt::Key_Escape);
        // Polls until the QPointer reads null, since the deletion may only happen once events have
        // run.
        QTRY_VERIFY(shown.window.isNull());  // closed and deleted
    }

    void escapeClosesWhileTheListIsOpen()
    {
        ShownWindow shown;
        auto* list = shown.control<QComboBox>(ControlName::离婚);
        list->showPopup();
        // The popup appears through the event loop, so the test waits for it.
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        // Escape goes to the open popup, not to the window, and still closes the window.
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        QTRY_VERIFY(shown.window.isNull());
    }

    // GB18030: GBK's bytes for what GBK has, four-byte codes for everything else.
    void editTextReadsAsGb18030()
    {
        ShownWindow shown;
        auto* edit = shown.control<QLineEdit>(ControlName::名字);
        // A 300-character name, longer than the box can show, is read back whole, one byte for
        // each 'x'.
        std::vector<std::pair<QString, Text>> cases{{QString(300, QChar('x')), Text(300, 'x')}};  // longer than the box: whole
        // Each row of the names table pairs the typed text with its expected GB18030 bytes.
        for (const NameRow& name : ReadNamesTable()) cases.emplace_back(QString::fromStdString(name.typed), name.gb18030);
        for (const auto& [typed, text] : cases) {
            edit->setText(typed);
            QCOMPARE(std::get<Text>(shown.window->ReadProperty(ControlName::名字, PropertyEditText)), text);
        }
        // Writing works the other way round: a two-byte code and a four-byte code both come back
        // as text.
        shown.window->WriteProperty(ControlName::名字, PropertyEditText, Text("\xC0\xEE\x95\x32\x82\x36"));
        QCOMPARE(edit->text(), QString::fromUtf8("李\xF0\xA0\x80\x80"));
    }

    void selectionReadsAndWritesWithinRange()
    {
        ShownWindow shown;
        auto* list = shown.control<QComboBox>(ControlName::离婚);
        auto selection = [&] {
            return std::get<std::int32_t>(shown.window->ReadProperty(ControlName::离婚, PropertyListSelection));
        };
        // The list starts on its first item.
        QCOMPARE(selection(), 0);
        list->setCurrentIndex(3);
        QCOMPARE(selection(), 3);
        // -1 means no selection; values outside the range are clamped: 9 reads 3 (the last of four
        // items) and -7 reads -1.
        const std::pair<std::int32_t, std::int32_t> writes[] = {{-1, -1}, {2, 2}, {9, 3}, {-7, -1}};
        for (auto [written, read] : writes) {
            shown.window->WriteProperty(ControlName::离婚, PropertyListSelection, written);
            QCOMPARE(selection(), read);
        }
    }

    void pictureBytesComeBackUnchanged()
    {
        ShownWindow shown;
        auto picture = [&] { return std::get<ByteSet>(shown.window->ReadProperty(ControlName::表白, PropertyPicture)); };
        QVERIFY(picture().empty());
        // The length 31 is given explicitly, because a view made from the bare literal would end
        // at the embedded NUL; 29 characters of markup, then the NUL and 0xFF.
        const ByteSet html = ToByteSet(std::string_view("<html><body>404</body></html>\0\xFF", 31));
        shown.window->WriteProperty(ControlName::表白, PropertyPicture, html);
        QVERIFY(picture() == html);
        // A second read gives the same bytes, so reading does not consume the picture.
        QVERIFY(picture() == html);
        // Writing an empty set clears the picture.
        shown.window->WriteProperty(ControlName::表白, PropertyPicture, ByteSet{});
        QVERIFY(picture().empty());
        // A property that a control does not have reads as no value.
        QVERIFY(std::holds_alternative<std::monostate>(shown.window->ReadProperty(ControlName::名字, PropertyPicture)));
    }

    void eventsWaitUntilTheWindowIsBuilt()
    {
        // static, so the handler lambda can reach it without a capture.
        static int delivered = 0;
        const HandlerBinding table[] = {{ControlName::按钮1, EventKind::Click, [](PropertyAccess&) { ++delivered; }}};
        EventDelivery delivery(table);
        ShownWindow shown;
        // Suspended before any delivery, as happens while a window is still being built.
        delivery.Suspend();
        delivery.Deliver(*shown.window, ControlName::按钮1, EventKind::Click);
        QCOMPARE(delivered, 0);
        delivery.Resume();
        delivery.Deliver(*shown.window, ControlName::按钮1, EventKind::Click);
        delivery.Deliver(*shown.window, ControlName::按钮2, EventKind::Click);  // unbound: dropped
        // One delivery, not two: the click made while suspended was dropped, not queued for
        // Resume.
        QCOMPARE(delivered, 1);
    }
};

// QTEST_MAIN creates the QApplication and runs each private slot; the moc include is needed
// because the Q_OBJECT class lives in this .cpp.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
