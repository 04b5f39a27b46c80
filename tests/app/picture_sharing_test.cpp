// The save-as dialog and Qt's own menus as a Chinese user meets them, on Qt's
// offscreen platform: Qt's texts translated, the picture's own file type first
// with the suggested name in step, the dialog in the folder that 保存 uses.
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "app/picture_box.h"
#include "app/picture_sharing.h"
#include "app/qt_translations.h"
#include "process/program_directory.h"
#include "process/save_location.h"

namespace {

// Copies the QByteArray into a ByteSet byte for byte. An empty array gives an empty set.
ByteSet Bytes(const QByteArray& data)
{
    return ByteSet(data.begin(), data.end());
}

// Encodes a 40x20 solid red image as JPEG into an in-memory QBuffer, so the box gets real JPEG
// bytes without any file on disk.
ByteSet Jpeg()
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return Bytes(data);
}

// A 1x1 GIF89a: one black pixel.
ByteSet Gif()
{
    static const unsigned char gif[] = {
        'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x2C, 0, 0, 0, 0,
        1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B};
    return ByteSet(std::begin(gif), std::end(gif));
}

// True when the text holds at least one code point in the CJK Unified Ideographs block, U+4E00 to
// U+9FFF. For example, "保存" passes and "Save" fails, so an untranslated Qt text is caught.
bool HasChinese(const QString& text)
{
    return text.contains(QRegularExpression(QStringLiteral("[\\x{4E00}-\\x{9FFF}]")));
}

// Opens 另存为… on a box that shows `bytes` and runs `inspect` on the dialog
// while it is open; the dialog is then cancelled.
void WithSaveDialog(const ByteSet& bytes, const std::function<void(QFileDialog&)>& inspect)
{
    PictureBox box;
    box.resize(376, 144);
    AttachPictureSharing(&box);
    box.WritePicture(bytes);
    QVERIFY(box.HasPicture());
    box.show();

    // A synthetic mouse context-menu event at (10,10) is what brings up the picture menu. The test
    // keeps no pointer to that menu, so it is looked up among the top-level widgets by its object
    // name.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(10, 10), box.mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(&box, &menuEvent);
    QAction* saveAs = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->objectName() == QLatin1String("pictureMenu"))
            saveAs = menu->findChild<QAction*>(QStringLiteral("savePictureAs"));
    }
    // QVERIFY returns from this helper, not from the calling test. The callers then go on without
    // the dialog having been inspected.
    QVERIFY(saveAs != nullptr);

    bool inspected = false;
    // The timer is queued before trigger() because the check has to run while the dialog is up. If
    // it fires when no QFileDialog is the active modal widget, inspected stays false and the
    // QVERIFY after trigger() fails.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog) {
            inspect(*dialog);
            inspected = true;
            // Cancelling ends the dialog without a chosen name.
            dialog->reject();
        }
    });
    saveAs->trigger();
    QVERIFY(inspected);
}

// Finds the dialog's name field by its object name, fileNameEdit. It returns null if there is
// none, and callers dereference the result directly.
QLineEdit* NameBox(QFileDialog& dialog)
{
    return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

void ChooseFilter(QFileDialog& dialog, int index)
{
    // The combo box is found by its object name, fileTypeCombo.
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QVERIFY(types != nullptr);
    // setCurrentIndex alone does not emit activated or textActivated, because Qt sends those only
    // for a user's choice. Both are therefore emitted by hand below, so that whatever listens for
    // a person's choice of type reacts.
    types->setCurrentIndex(index);
    // What a person's choice sends.
    emit types->activated(index);
    emit types->textActivated(types->itemText(index));
}

}  // namespace

class PictureSharingTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before every other test. PrepareProcess must succeed, and the translations must be
    // installed before any widget is built, so that later tests see Chinese texts.
    void initTestCase()
    {
        QVERIFY(PrepareProcess());
        InstallQtTranslations();
    }

    void traditionalChineseForTaiwanHongKongAndMacao()
    {
        const struct {
            const char* locale;
            bool traditional;
        } cases[] = {{"zh_TW", true}, {"zh_HK", true}, {"zh_MO", true},  {"zh_Hant_SG", true},
                     {"zh_CN", false}, {"zh_SG", false}, {"en_US", false}, {"C", false}};
        // Only two file names can come out. The Hant script, or a TW, HK or MO region, gives
        // qtbase_zh_TW, so zh_Hant_SG is traditional while plain zh_SG is not. Every other locale
        // gives qtbase_zh_CN, including the non-Chinese en_US and C.
        for (const auto& c : cases) QCOMPARE(QtTranslationFile(QLocale(QLatin1String(c.locale))), QString::fromLatin1(c.traditional ? "qtbase_zh_TW" : "qtbase_zh_CN"));
    }

    void nameBoxMenuSpeaksChinese()
    {
        QLineEdit edit(QStringLiteral("李雷"));
        // createStandardContextMenu hands ownership of the menu to the caller, hence the
        // unique_ptr.
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList texts;
        for (QAction* action : menu->actions())
            if (!action->isSeparator()) texts << action->text();
        // Separators carry no text and are skipped. The non-empty check keeps the loop below from
        // passing on a menu with no texts.
        QVERIFY(!texts.isEmpty());
        for (const QString& text : texts) QVERIFY2(HasChinese(text), qPrintable(text));
    }

    void dialogSpeaksChineseAndOpensWhereSaveSaves()
    {
        WithSaveDialog(Jpeg(), [](QFileDialog& dialog) {
            // The dialog must open in the folder that SaveDirectory() gives. decodeName turns that
            // local 8-bit path into a QString so the two paths compare.
            QCOMPARE(dialog.directory().absolutePath(), QFile::decodeName(SaveDirectory().c_str()));
            QStringList texts;
            for (QLabel* label : dialog.findChildren<QLabel*>())
                if (!label->text().isEmpty() && label->isVisible()) texts << label->text();
            for (QPushButton* button : dialog.findChild<QDialogButtonBox*>()->findChildren<QPushButton*>())
                texts << button->text();
            // Only visible, non-empty labels are gathered, along with every button in the button
            // box. At least four texts are required, so the check cannot pass on a nearly empty
            // dialog.
            QVERIFY(texts.size() >= 4);
            for (const QString& text : texts) QVERIFY2(HasChinese(text), qPrintable(text));
            const QString shot = QFile::decodeName(qgetenv("SHOT_DIR")) + QStringLiteral("/save-dialog.png");
            // A screenshot is written only when SHOT_DIR is set and non-empty; otherwise the path
            // built above goes unused.
            if (!qEnvironmentVariableIsEmpty("SHOT_DIR")) dialog.grab().save(shot);
        });
    }

    // For each picture type, the filter list holds that type first and "所有文件 (*)" second. The
    // first filter is selected, the default suffix is the type's extension, and the suggested name
    // is a number plus that extension.
    void filterAndSuggestedNameFollowThePicture()
    {
        const struct {
            ByteSet bytes;
            QString filter;
            QString extension;
        } cases[] = {
            {Jpeg(), QStringLiteral("JPEG 图片 (*.jpg *.jpeg)"), QStringLiteral("jpg")},
            {Gif(), QStringLiteral("GIF 图片 (*.gif)"), QStringLiteral("gif")},
        };
        for (const auto& c : cases) {
            WithSaveDialog(c.bytes, [&](QFileDialog& dialog) {
                QCOMPARE(dialog.nameFilters(), QStringList({c.filter, QStringLiteral("所有文件 (*)")}));
                QCOMPARE(dialog.selectedNameFilter(), c.filter);
                QCOMPARE(dialog.defaultSuffix(), c.extension);
                // The number has 5 to 7 digits with no leading zero, so it lies between 10000 and
                // 9999999; "12345.jpg" matches.
                QVERIFY(QRegularExpression(QStringLiteral("^[1-9][0-9]{4,6}\\.") + c.extension + u'$')
                            .match(NameBox(dialog)->text())
                            .hasMatch());

                // A name of the person's own takes the type's extension when the
                // type is chosen again, and keeps one of its own that fits.
                NameBox(dialog)->setText(QStringLiteral("greet"));
                // Choosing index 1, the all-files filter, leaves "greet" as typed and clears the
                // default suffix.
                ChooseFilter(dialog, 1);
                QCOMPARE(NameBox(dialog)->text(), QStringLiteral("greet"));
                QCOMPARE(dialog.defaultSuffix(), QString());
                // Choosing the picture's type again appends its extension, so "greet" becomes
                // "greet.jpg" in the JPEG case.
                ChooseFilter(dialog, 0);
                QCOMPARE(NameBox(dialog)->text(), QStringLiteral("greet.") + c.extension);
                QCOMPARE(dialog.defaultSuffix(), c.extension);
                NameBox(dialog)->setText(QStringLiteral("a.b.bmp"));
                ChooseFilter(dialog, 0);
                // Only the last extension is replaced: "a.b.bmp" becomes "a.b.jpg" or "a.b.gif",
                // and "a.b" is kept.
                QCOMPARE(NameBox(dialog)->text(), QStringLiteral("a.b.") + c.extension);
            });
        }
    }
};

// QTEST_MAIN creates the QApplication the widget tests need. The .moc include is required because
// this Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(PictureSharingTest)
#include "picture_sharing_test.moc"
