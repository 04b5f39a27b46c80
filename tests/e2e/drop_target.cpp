// A window that takes drops, for tests that drag something onto another program:
//   drop_target OUT-DIR
// Each drop writes OUT-DIR/formats (one MIME type a line), OUT-DIR/data-N (the
// bytes of the N-th format) and finally OUT-DIR/done.
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QWidget>

namespace {

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

class DropTarget : public QWidget {
public:
    explicit DropTarget(QString outDirectory) : out_(std::move(outDirectory))
    {
        setWindowTitle(QStringLiteral("drop target"));
        setAcceptDrops(true);
        resize(300, 200);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override { event->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override
    {
        const QDir out(out_);
        const QStringList formats = event->mimeData()->formats();
        WriteFile(out.filePath(QStringLiteral("formats")), formats.join(QLatin1Char('\n')).toUtf8());
        for (qsizetype i = 0; i < formats.size(); ++i) {
            WriteFile(out.filePath(QStringLiteral("data-%1").arg(i)), event->mimeData()->data(formats[i]));
        }
        event->acceptProposedAction();
        WriteFile(out.filePath(QStringLiteral("done")), {});
    }

private:
    QString out_;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 2) return 2;
    DropTarget target(QString::fromLocal8Bit(argv[1]));
    target.move(700, 600);
    target.show();
    return QApplication::exec();
}
