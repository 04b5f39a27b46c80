// Paints the art of the four designs painted in code into their folders:
//   make_design_art DESIGNS_DIR
// writes DESIGNS_DIR/<folder>/backdrop.png (the picture at scale 2) and
// card.png (the link-preview card's taller canvas at scale 2, the picture in
// its middle). Run it again after changing a painter, and commit the PNGs.
#include <cstdio>
#include <filesystem>
#include <vector>

#include <png.h>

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

// Every row filtered by the one above it, compressed hard: libpng undoes that
// filter fastest, which the service's start waits for (bench_service's
// BM_ReadDesignsArt), and the files come out smaller than with its own mix.
bool WritePng(const QImage& image, const std::filesystem::path& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool written = false;
    if (png != nullptr && info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()), static_cast<png_uint_32>(image.height()), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
        png_set_compression_level(png, 9);
        png_write_info(png, info);
        const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
        for (int y = 0; y < rgb.height(); ++y) png_write_row(png, rgb.constScanLine(y));
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && written;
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
        if (!WritePng(art, folder / "backdrop.png") || !WritePng(card, folder / "card.png")) {
            std::fprintf(stderr, "make_design_art: cannot write into %s\n", folder.c_str());
            return 1;
        }
    }
    return 0;
}
