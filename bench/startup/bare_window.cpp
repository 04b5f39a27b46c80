// The yardstick for the program's start-up: the plainest Qt Widgets window with a
// label, an edit box and a button, written as anyone new to Qt would write it.
// Its texts are Chinese like the program's, so both pay for the same fonts.
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("名字：")));
    layout->addWidget(new QLineEdit);
    layout->addWidget(new QPushButton(QStringLiteral("生成")));
    window.show();
    return QApplication::exec();
}
