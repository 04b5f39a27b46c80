#include "service/picture/greeting_design.h"

#include <array>
#include <memory>

#include "service/greeting/greetings.h"
#include "service/picture/design_faces.h"

namespace {

// Behind each design's own face: colour emoji first (so that a smiley is not
// taken from a text face that happens to have a plain one), other scripts, then
// the CJK extensions: HanaMin for extensions B to F, BabelStone Han for the
// newer ones (G and H).
const QStringList kStandIns = {"Noto Color Emoji", "DejaVu Sans", "WenQuanYi Micro Hei",
                               "HanaMinA", "HanaMinB", "BabelStone Han"};
const QStringList kSans = QStringList{"Noto Sans CJK SC"} + kStandIns;
// Every face of the sans list is in here too, so a name drawable in one design is in all.
const QStringList kSerif = [] {
    QStringList serif = QStringList{"Noto Serif CJK SC", "Noto Sans CJK SC"} + kStandIns;
    serif.insert(serif.indexOf("DejaVu Sans"), "DejaVu Serif");
    return serif;
}();

// The sentence of the greetings table's row `row` (from 0).
QString SentenceOf(std::size_t row)
{
    const std::string_view message = kGreetings[row].message;
    return QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
}

}  // namespace

std::array<GreetingDesign, kTemplateCount> MakeGreetingDesigns()
{
    GreetingDesign rose;
    rose.sentence = SentenceOf(0);
    rose.families = kSans;
    rose.nameColor = QColor(255, 255, 255);
    rose.sentenceColor = QColor(255, 240, 196);
    rose.shadowColor = QColor(110, 0, 40, 120);
    rose.shadowOffset = QPointF(3, 3);
    rose.textBox = QRectF(232, 20, 500, 248);
    rose.paintBackdrop = PaintRoseBackdrop;

    GreetingDesign wedding;
    wedding.sentence = SentenceOf(1);
    wedding.families = kSerif;
    wedding.nameColor = QColor(255, 222, 130);
    wedding.sentenceColor = QColor(255, 244, 214);
    wedding.shadowColor = QColor(70, 0, 0, 150);
    wedding.shadowOffset = QPointF(2, 3);
    wedding.textBox = QRectF(44, 30, 520, 228);
    wedding.paintBackdrop = PaintRedWeddingBackdrop;

    GreetingDesign night;
    night.sentence = SentenceOf(2);
    night.families = kSans;
    night.nameColor = QColor(255, 255, 255);
    night.sentenceColor = QColor(255, 179, 198);
    night.shadowColor = QColor(8, 4, 30, 170);
    night.shadowOffset = QPointF(2, 3);
    night.textBox = QRectF(36, 24, 474, 240);
    night.paintBackdrop = PaintStarryNightBackdrop;

    GreetingDesign pastel;
    pastel.sentence = SentenceOf(3);
    pastel.families = kSans;
    pastel.nameColor = QColor(214, 51, 108);
    pastel.sentenceColor = QColor(61, 90, 128);
    pastel.shadowColor = QColor(255, 255, 255, 220);
    pastel.shadowOffset = QPointF(2, 2);
    pastel.textBox = QRectF(150, 26, 452, 236);
    pastel.paintBackdrop = PaintPastelBalloonsBackdrop;

    return {rose, wedding, night, pastel};
}
