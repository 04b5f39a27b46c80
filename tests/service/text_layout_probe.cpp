// Prints how the service lays out names, for comparing with a browser's layout
// (text_layout_browser_test.py): the faces of design 1 and, for each name read
// from standard input (UTF-8, one a line), its width and its glyphs left to
// right as drawn, at the pixel size given.
//
// Usage: text_layout_probe PIXEL_SIZE < names.txt > layout.json
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "service/picture/design_faces.h"
#include "service/picture/greeting_design.h"
#include "service/picture/text_layout.h"
#include "tests/service/test_renderer.h"

namespace {

QJsonObject FaceJson(const PictureFace& face)
{
    // Describes each face as the probe's JSON carries it: family, font file, index, and the colour
    // and lighterThanBold flags.
    return QJsonObject{{"family", face.family},
                       {"file", QString::fromStdString(face.file)},
                       {"index", face.index},
                       {"colour", face.colour},
                       {"lighterThanBold", face.lighterThanBold}};
}

QJsonObject NameJson(const TextLayout& layout, const DesignFaces& faces, const QString& name, int pixelSize)
{
    QJsonArray glyphs;
    // Glyphs come left to right as drawn, each with the cluster it was shaped from, its pen x and
    // its advance at this pixel size.
    for (const PlacedGlyph& glyph : layout.Glyphs(name, pixelSize)) {
        glyphs.append(QJsonObject{{"glyph", static_cast<qint64>(glyph.glyph)},
                                  {"cluster", static_cast<qint64>(glyph.cluster)},
                                  {"x", glyph.pen.x()},
                                  {"advance", glyph.advance},
                                  {"face", static_cast<qint64>(glyph.face - faces.Faces().data())},
                                  {"family", glyph.face->family}});
    }
    return QJsonObject{{"name", name},
                       {"width", layout.Width(name, pixelSize)},
                       {"rightToLeft", layout.RightToLeft(name)},
                       {"glyphs", glyphs}};
}

}  // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for a missing or unreadable number, so a wrong argument count, 0, a negative or
    // a size over 1000 all print the usage and exit with 2.
    const int pixelSize = argc == 2 ? std::atoi(argv[1]) : 0;
    if (pixelSize <= 0 || pixelSize > 1000) {
        std::fprintf(stderr, "usage: %s PIXEL_SIZE < names (UTF-8, one a line)\n", argv[0]);
        return 2;
    }
    // Set before QGuiApplication is made, so Qt runs with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt sees only the program name, never the pixel size, through a count of its own that it may
    // change.
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);

    const DesignFaces& faces = TestRenderer().Faces(1);
    ShapingBuffer buffer;
    TextBoundaries boundaries;
    const TextLayout layout(faces, buffer, boundaries);
    QJsonArray faceList;
    for (const PictureFace& face : faces.Faces()) faceList.append(FaceJson(face));
    QJsonArray names;
    for (std::string line; std::getline(std::cin, line);) {
        // Blank lines are skipped; each other line is one name, untrimmed.
        if (!line.empty()) names.append(NameJson(layout, faces, QString::fromStdString(line), pixelSize));
    }
    const QJsonObject out{{"pixelSize", pixelSize}, {"faces", faceList}, {"names", names}};
    std::cout << QJsonDocument(out).toJson(QJsonDocument::Indented).toStdString();
    return 0;
}
