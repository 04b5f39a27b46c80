#include "service/picture/greeting_design.h"

namespace {

// Behind each design's own faces: colour emoji first (so that a smiley is not
// taken from a text face that happens to have a plain one), other scripts, then
// the CJK extensions: HanaMin for extensions B to F, BabelStone Han for the
// newer ones (G and H). Every design has them, so a name drawable in one
// design is drawable in all.
const QStringList kStandIns = {"Noto Color Emoji", "DejaVu Sans", "WenQuanYi Micro Hei",
                               "HanaMinA", "HanaMinB", "BabelStone Han"};

QColor ColourOf(const DesignColour& colour)
{
    return QColor(colour.red, colour.green, colour.blue, colour.alpha);
}

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

GreetingDesign MakeGreetingDesign(const DesignDescription& description)
{
    GreetingDesign design;
    design.id = description.id;
    design.sentence = FromUtf8(description.message);
    for (const std::string& face : description.faces) design.families.append(FromUtf8(face));
    for (const QString& standIn : kStandIns) {
        if (!design.families.contains(standIn)) design.families.append(standIn);
    }
    design.nameColor = ColourOf(description.nameColour);
    design.sentenceColor = ColourOf(description.messageColour);
    design.shadowColor = ColourOf(description.shadowColour);
    design.shadowOffset = QPointF(description.shadowOffset[0], description.shadowOffset[1]);
    const DesignBox& box = description.textBox;
    design.textBox = QRectF(box.x, box.y, box.width, box.height);
    design.sentencePx = description.messageSize;
    design.soloSentencePx = description.soloMessageSize;
    return design;
}
