#include "service/picture/drawing_readiness.h"

#include <exception>

#include <QImage>
#include <QString>

#include "service/picture/design_faces.h"
#include "service/picture/greeting_design.h"
#include "service/picture/renderer.h"

namespace {

// A name every installation must draw: common Chinese characters and Latin letters.
constexpr const char* kTestName = "王小明 Li";

// What names lose without a stand-in face.
QString StandInPurpose(const QString& family)
{
    if (family == "Noto Color Emoji") return "emoji";
    if (family.startsWith("DejaVu")) return "letters of other alphabets";
    if (family == "WenQuanYi Micro Hei") return "Chinese characters Noto CJK lacks";
    if (family.startsWith("HanaMin")) return "CJK extensions B to F";
    if (family == "BabelStone Han") return "CJK extensions G and H";
    return "characters only it has";
}

bool Installed(const DesignFaces& faces, const QString& family)
{
    for (const PictureFace& face : faces.Faces()) {
        if (face.family == family) return true;
    }
    return false;
}

void AddOnce(std::vector<std::string>& list, const QString& entry)
{
    const std::string text = entry.toStdString();
    for (const std::string& present : list) {
        if (present == text) return;
    }
    list.push_back(text);
}

// Empty when every character of `text` has an installed face in the design.
QString Uncovered(const DesignFaces& faces, const QString& text)
{
    QString uncovered;
    for (char32_t code : text.toUcs4()) {
        if (code != U' ' && !faces.Covers(code)) uncovered += QString::fromUcs4(&code, 1);
    }
    return uncovered;
}

std::string CheckTestPictures(Renderer& renderer)
{
    for (const int id : renderer.DesignIds()) {
        const GreetingDesign& design = renderer.Design(id);
        const QString missing = Uncovered(renderer.Faces(id), design.sentence + QString::fromUtf8(kTestName));
        if (!missing.isEmpty()) {
            return "design " + std::to_string(id) + " has no installed face for " + missing.toStdString();
        }
        // The name must show: a picture with it differs from one without it.
        const QImage named = renderer.Paint(PictureRequest{id, kTestName});
        const QImage bare = renderer.Paint(PictureRequest{id, ""});
        if (named.isNull() || bare.isNull()) return "design " + std::to_string(id) + " draws no picture";
        if (named == bare) return "design " + std::to_string(id) + " leaves the test name out of its picture";
        const ByteSet jpeg = renderer.Render(PictureRequest{id, kTestName});
        if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return "design " + std::to_string(id) + " gives no JPEG";
    }
    return {};
}

}  // namespace

DrawingReadiness CheckDrawingReadiness(Renderer& renderer)
{
    DrawingReadiness readiness;
    for (const int id : renderer.DesignIds()) {
        const DesignFaces& faces = renderer.Faces(id);
        const QStringList& families = renderer.Design(id).families;
        if (!Installed(faces, families.front())) AddOnce(readiness.missingFaces, families.front());
        for (qsizetype i = 1; i < families.size(); ++i) {
            // A design's second face may be another design's own (the serif design falls back on the sans).
            if (Installed(faces, families[i]) || families[i].startsWith("Noto Sans CJK")) continue;
            AddOnce(readiness.missingOptionalFaces, families[i] + " (" + StandInPurpose(families[i]) + ")");
        }
    }
    // Without its own faces a design cannot be drawn properly; no test picture then.
    if (readiness.missingFaces.empty()) {
        try {
            readiness.drawingProblem = CheckTestPictures(renderer);
        } catch (const std::exception& error) {
            readiness.drawingProblem = error.what();
        }
    }
    return readiness;
}
