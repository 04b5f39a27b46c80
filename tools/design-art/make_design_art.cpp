// Paints the art of the four designs painted in code into their folders:
//   make_design_art DESIGNS_DIR
// writes DESIGNS_DIR/<folder>/backdrop.png (the picture at scale 2) and
// card.png (the link-preview card's taller canvas at scale 2, the picture in
// its middle). Run it again after changing a painter, and commit the PNGs.
#include <cstdio>
#include <filesystem>

#include <QGuiApplication>
#include <QImage>

#include "tools/design-art/backdrops.h"

namespace {

constexpr int kScale = 2;
// The card's canvas: the picture's width and a 1200x630 card's shape.
constexpr int kCardWidth = kPictureWidth * kScale;
constexpr int kCardHeight = (kCardWidth * 630 + 1200 / 2) / 1200;
constexpr qreal kPictureTop = static_cast<qreal>((kCardHeight - kPictureHeight * kScale) / 2) / kScale;

struct Design {
    const char* folder;
    void (*paint)(QPainter&, const QRectF&);
};

QImage Painted(int width, int height, qreal top, const QRectF& canvas, void (*paint)(QPainter&, const QRectF&))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(kScale, kScale);
    painter.translate(0, top);
    paint(painter, canvas);
    painter.end();
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_design_art DESIGNS_DIR\n");
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);
    const Design designs[] = {{"1-rose", PaintRoseBackdrop},
                              {"2-red-wedding", PaintRedWeddingBackdrop},
                              {"3-starry-night", PaintStarryNightBackdrop},
                              {"4-pastel-balloons", PaintPastelBalloonsBackdrop}};
    for (const Design& design : designs) {
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / design.folder;
        std::filesystem::create_directories(folder);
        const QImage art = Painted(kPictureWidth * kScale, kPictureHeight * kScale, 0, kPictureArea, design.paint);
        const QRectF cardCanvas(0, -kPictureTop, kPictureWidth, static_cast<qreal>(kCardHeight) / kScale);
        const QImage card = Painted(kCardWidth, kCardHeight, kPictureTop, cardCanvas, design.paint);
        if (!art.save(QString::fromStdString((folder / "backdrop.png").string()), "PNG") ||
            !card.save(QString::fromStdString((folder / "card.png").string()), "PNG")) {
            std::fprintf(stderr, "make_design_art: cannot write into %s\n", folder.c_str());
            return 1;
        }
    }
    return 0;
}
