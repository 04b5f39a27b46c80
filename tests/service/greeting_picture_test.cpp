#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include "jpeg_decode.h"
#include "service/picture/cluster_text_measure.h"
#include "service/picture/face_coverage.h"
#include "service/picture/greeting_design.h"
#include "service/picture/greeting_painter.h"
#include "service/picture/text_fit.h"

namespace {

const std::string kLongName = "诸葛亮司马懿曹操刘备孙权周瑜关羽张飞赵云马超黄忠魏延姜维邓艾钟会郭嘉荀彧贾诩程昱";

TEST(DrawGreeting, GivesABaselineJpegOf752By288ForEveryTemplate)
{
    for (int id = 1; id <= 4; ++id) {
        for (const std::string& name : {std::string(), std::string("张三"), kLongName, std::string("Tom & Jerry")}) {
            SCOPED_TRACE(testing::Message() << "template " << id << " name " << name);
            const ByteSet jpeg = DrawGreeting(PictureRequest{id, name});
            ASSERT_GT(jpeg.size(), 1000u);
            EXPECT_EQ(jpeg[0], 0xFF);
            EXPECT_EQ(jpeg[1], 0xD8);
            const DecodedJpeg decoded = DecodeJpeg(jpeg);
            ASSERT_TRUE(decoded.ok);
            EXPECT_EQ(decoded.width, 752);
            EXPECT_EQ(decoded.height, 288);
            EXPECT_EQ(decoded.components, 3);
            EXPECT_FALSE(decoded.progressive);
            // Baseline DCT: a start-of-frame 0 marker and no other kind.
            const std::vector<std::uint8_t> sof0 = {0xFF, 0xC0};
            EXPECT_NE(std::search(jpeg.begin(), jpeg.end(), sof0.begin(), sof0.end()), jpeg.end());
        }
    }
}

TEST(DrawGreeting, DiffersBetweenTemplatesAndNames)
{
    std::set<ByteSet> pictures;
    int drawn = 0;
    for (int id = 1; id <= 4; ++id) {
        for (const char* name : {"", "张三", "李四", "张三三"}) {
            pictures.insert(DrawGreeting(PictureRequest{id, name}));
            ++drawn;
        }
    }
    EXPECT_EQ(pictures.size(), static_cast<std::size_t>(drawn));
}

// Whatever a thread drew before (glyphs, emoji clusters and sentence patches
// kept), the same request gives the same bytes.
TEST(DrawGreeting, GivesTheSameBytesForTheSameRequestOnEveryThread)
{
    const std::vector<PictureRequest> requests = {{1, "张三"}, {2, kLongName}, {3, ""}, {4, "Zoë 李"}, {1, "张䶮𠀀𰻞"},
                                                  {3, "王😀❤️👨‍👩‍👧🇨🇳"}, {1, "李四"}, {1, "Tom"}, {3, "😀😀"}, {1, kLongName}};
    std::vector<ByteSet> expected;
    for (const auto& request : requests) expected.push_back(DrawGreeting(request));
    std::vector<std::future<std::vector<ByteSet>>> workers;
    for (int t = 0; t < 3; ++t) {
        workers.push_back(std::async(std::launch::async, [&requests] {
            std::vector<ByteSet> drawn;
            for (int round = 0; round < 2; ++round) {
                for (const auto& request : requests) drawn.push_back(DrawGreeting(request));
            }
            return drawn;
        }));
    }
    for (auto& worker : workers) {
        const std::vector<ByteSet> drawn = worker.get();
        for (std::size_t i = 0; i < drawn.size(); ++i) EXPECT_EQ(drawn[i], expected[i % requests.size()]) << i;
    }
}

TEST(DrawableName, LeavesOutWhatNoInstalledFaceCanDraw)
{
    // U+0378 is unassigned and U+10FFFD private: no face has them.
    EXPECT_EQ(DrawableName("张\xCD\xB8三 \xF4\x8F\xBF\xBD Tom"), QStringLiteral("张三 Tom"));
    EXPECT_EQ(DrawableName("a \xCD\xB8 b"), QStringLiteral("a b"));
    EXPECT_EQ(DrawableName("\xF4\x8F\xBF\xBD"), QString());
    EXPECT_EQ(DrawableName(std::string(500, 'x')).size(), 120);
    // Combining marks need a face too: the Devanagari virama has none here, the
    // acute accent has; so has the emoji's variation selector.
    EXPECT_EQ(DrawableName("\xE0\xA5\x8D张"), QStringLiteral("张"));
    // N'Ko has glyphs in DejaVu Sans but no OpenType tables in the faces before
    // it, which Qt would try one by one, complaining about each.
    EXPECT_EQ(DrawableName("\xDF\x8A\xDF\x8B张"), QStringLiteral("张"));
    EXPECT_EQ(DrawableName("Zoe\xCC\x81 \xE2\x9D\xA4\xEF\xB8\x8F"), QString::fromUtf8("Zoe\xCC\x81 \xE2\x9D\xA4\xEF\xB8\x8F"));
    // The service hands the painter names already made drawable: they must stay
    // as they are, so that the picture is the one of the name as sent.
    for (const std::string& name : {std::string("\xCD\xB9 \xE3\x80\x80张\xCD\xB8三\t \xE2\x80\x8B"), std::string(119, 'x') + "\xCD\xB8 yz",
                                     std::string("\xDC\x90") + std::string(130, ' ') + "a"}) {
        const std::string drawn = DrawableName(name).toStdString();
        EXPECT_EQ(DrawableName(drawn).toStdString(), drawn) << name;
    }
}

TEST(FaceCoverage, KeepsOnlyInstalledFacesAndTheirCharacters)
{
    const FaceCoverage faces({"No Such Face At All", "DejaVu Sans"});
    EXPECT_EQ(faces.Families(), QStringList{"DejaVu Sans"});
    EXPECT_TRUE(faces.Covers(U'A'));
    EXPECT_TRUE(faces.Covers(U'\u05D0'));   // Hebrew alef
    EXPECT_FALSE(faces.Covers(U'\u5F20'));  // 张: DejaVu has no ideographs
    EXPECT_FALSE(faces.Covers(U'\u094D'));
}

// What the service's font packages must bring: every CJK extension and colour
// emoji, in every design.
TEST(FaceCoverage, EveryDesignHasTheRareCharactersAndColourEmoji)
{
    for (int id = 1; id <= 4; ++id) {
        SCOPED_TRACE(id);
        const FaceCoverage& faces = FacesOf(id);
        // Extension A 䶮, B 𠀀, C, D, E, F, G 𰻞, H.
        for (char32_t code : {U'\u4DAE', U'\U00020000', U'\U0002A700', U'\U0002B740', U'\U0002B820', U'\U0002CEB0',
                              U'\U00030EDE', U'\U00031350', U'\U0001F600'}) {
            EXPECT_TRUE(faces.Covers(code)) << std::hex << static_cast<unsigned>(code);
        }
        EXPECT_TRUE(std::any_of(faces.Faces().begin(), faces.Faces().end(),
                                [](const PictureFace& face) { return face.colour; }));
    }
}

// The pixels of the area where the name goes.
QImage NameArea(const PictureRequest& request)
{
    return PaintGreeting(request).copy(DesignFor(request.templateId).textBox.toRect());
}

TEST(DrawGreeting, DrawsRareCharactersWithGlyphsOfTheirOwn)
{
    const QImage without = NameArea({1, "张三"});
    std::vector<QImage> drawn;
    for (const char* rare : {"䶮", "𠀀", "𰻞"}) {
        const std::string name = std::string("张") + rare + "三";
        EXPECT_EQ(DrawableName(name), QString::fromUtf8(name.c_str())) << rare;
        drawn.push_back(NameArea({1, name}));
        EXPECT_NE(drawn.back(), without) << rare;
    }
    // Missing-glyph boxes would all look alike.
    EXPECT_NE(drawn[0], drawn[1]);
    EXPECT_NE(drawn[1], drawn[2]);
    EXPECT_NE(drawn[0], drawn[2]);
}

int YellowPixels(const QImage& image)
{
    int yellow = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() > 160 && c.blue() < 90) ++yellow;
        }
    }
    return yellow;
}

TEST(DrawGreeting, DrawsEmojiInColour)
{
    // The starry night has white names on dark blue: the smiley's yellow is its own.
    const int plain = YellowPixels(NameArea({3, "张三"}));
    const int smiling = YellowPixels(NameArea({3, "张😀"}));
    EXPECT_GT(smiling, 1000);
    EXPECT_GT(smiling, 10 * plain + 100);
}

// Reads what the process writes to standard error while `draw` runs.
template <typename Draw>
std::string StandardErrorOf(Draw draw)
{
    std::fflush(stderr);
    FILE* capture = std::tmpfile();
    const int saved = dup(STDERR_FILENO);
    dup2(fileno(capture), STDERR_FILENO);
    draw();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::rewind(capture);
    std::string written;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, capture)) > 0;) written.append(chunk, n);
    std::fclose(capture);
    return written;
}

// A mark that no face has must not make Qt try every installed font for it:
// that took seconds and wrote a flood of warnings.
TEST(DrawGreeting, AMarkThatNoFaceHasCostsNoFontSearch)
{
    std::string name = "\xE0\xA5\x8D";  // U+094D, Devanagari virama
    for (int i = 0; i < 60; ++i) name += "张";
    name += "\xDF\x8A";  // N'Ko letter a
    const auto start = std::chrono::steady_clock::now();
    const std::string written = StandardErrorOf([&name] {
        for (int id = 1; id <= 4; ++id) EXPECT_GT(DrawGreeting(PictureRequest{id, name}).size(), 1000u);
    });
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(written.empty()) << written.size() << " bytes, starting " << written.substr(0, 200);
    // A generous bound, far above the few milliseconds a picture takes and far
    // below the seconds the font search took.
    EXPECT_LT(elapsed, std::chrono::seconds(2));
}

TEST(DrawableName, KeepsCharactersThatOnlyAFallbackFaceHas)
{
    // Hebrew is not in the CJK face; another installed face draws it, with no
    // missing-glyph boxes (glyph 0) anywhere.
    const QString name = DrawableName("张三 אבג Ωμ");
    EXPECT_EQ(name, QStringLiteral("张三 אבג Ωμ"));
    QFont font;
    font.setFamilies(DesignFor(1).families);
    font.setPixelSize(60);
    QTextLayout layout(name, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    std::set<QString> faces;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        faces.insert(run.rawFont().familyName());
        for (quint32 glyph : run.glyphIndexes()) EXPECT_NE(glyph, 0u) << run.rawFont().familyName().toStdString();
    }
    EXPECT_GE(faces.size(), 2u);
}

// Fitting asks a measure: Qt's own layout for plain names, the measure by
// clusters for names with emoji. Both must fit every kind of name the same way.
class FitNameTest : public testing::TestWithParam<bool> {
protected:
    FitNameTest()
    {
        font_.setFamilies(DesignFor(1).families);
        font_.setWeight(QFont::Bold);
        limits_.width = 500;
        if (GetParam()) {
            measure_ = std::make_unique<ClusterTextMeasure>(FacesOf(1), font_);
        } else {
            measure_ = std::make_unique<QtTextMeasure>();
        }
    }

    TextFit Fit(const QString& name) { return FitName(name, QStringLiteral("，"), font_, limits_, *measure_); }

    void ExpectLinesFit(const TextFit& fit)
    {
        for (const QString& line : fit.lines) {
            EXPECT_LE(measure_->Width(line, fit.font), limits_.width + 0.5) << line.toStdString();
            // What is measured is what Qt would lay out, to a fraction of a pixel.
            EXPECT_NEAR(measure_->Width(line, fit.font), QFontMetricsF(fit.font).horizontalAdvance(line), 0.5);
        }
        ASSERT_FALSE(fit.lines.isEmpty());
        EXPECT_TRUE(fit.lines.back().endsWith(QStringLiteral("，")));
    }

    QFont font_;
    FitLimits limits_;
    std::unique_ptr<TextMeasure> measure_;
};

INSTANTIATE_TEST_SUITE_P(Measures, FitNameTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "ByClusters" : "ByQt"; });

TEST_P(FitNameTest, KeepsAShortNameLargeOnOneLine)
{
    for (const QString& name : {QStringLiteral("张三"), QStringLiteral("张😀")}) {
        const TextFit fit = Fit(name);
        EXPECT_EQ(fit.font.pixelSize(), limits_.largestPx);
        EXPECT_EQ(fit.lines, QStringList{name + QStringLiteral("，")});
        EXPECT_FALSE(fit.elided);
    }
}

TEST_P(FitNameTest, ShrinksALongerNameBeforeWrappingIt)
{
    for (const QString& name : {QStringLiteral("司马相如卓文君"), QStringLiteral("司马😀卓文🇨🇳")}) {
        const TextFit fit = Fit(name);
        EXPECT_LT(fit.font.pixelSize(), limits_.largestPx);
        EXPECT_GE(fit.font.pixelSize(), limits_.smallestOneLinePx);
        EXPECT_EQ(fit.lines.size(), 1);
        ExpectLinesFit(fit);
    }
}

TEST_P(FitNameTest, WrapsIntoTwoBalancedLinesWhenShrinkingIsNotEnough)
{
    for (const QString& name : {QStringLiteral("诸葛亮司马懿曹操刘备孙权周瑜关羽"), QStringLiteral("诸葛亮😀懿曹操刘备👍🏽周瑜关羽"),
                                QStringLiteral("Tom Smith 😀😀 Jerry Mouse 👨‍👩‍👧‍👦 Ann")}) {
        const TextFit fit = Fit(name);
        ASSERT_EQ(fit.lines.size(), 2) << name.toStdString();
        EXPECT_FALSE(fit.elided);
        EXPECT_EQ(fit.lines.join(QString()).remove(QLatin1Char(' ')),
                  QString(name + QStringLiteral("，")).remove(QLatin1Char(' ')));
        // Balanced: the lines differ in width by less than the longest word.
        const qreal difference = measure_->Width(fit.lines[0], fit.font) - measure_->Width(fit.lines[1], fit.font);
        EXPECT_LT(std::abs(difference), 3 * fit.font.pixelSize()) << fit.lines.join(u'|').toStdString();
        ExpectLinesFit(fit);
    }
}

TEST_P(FitNameTest, EndsTheSecondLineInAnEllipsisWhenEvenTwoLinesAreTooFew)
{
    QString emoji;
    for (int i = 0; i < 60; ++i) emoji += QStringLiteral("😀");
    for (const QString& name : {QString::fromStdString(kLongName) + QString::fromStdString(kLongName),
                                QString(300, QLatin1Char('W')), QStringLiteral("Tom ") + QString(200, QLatin1Char('m')),
                                emoji, QStringLiteral("Tom 😀") + QString(100, QLatin1Char('m'))}) {
        const TextFit fit = Fit(name);
        EXPECT_TRUE(fit.elided);
        EXPECT_EQ(fit.font.pixelSize(), limits_.smallestPx);
        ASSERT_EQ(fit.lines.size(), 2);
        EXPECT_TRUE(fit.lines[1].endsWith(QStringLiteral("…，")));
        EXPECT_TRUE(name.startsWith(fit.lines[0]));
        ExpectLinesFit(fit);
    }
}

// Names mixed from the parts of emoji sequences, text and spaces, in any order:
// every one is fitted into lines that keep its characters in order and drawn.
TEST(ClusterTextMeasure, FitsAndDrawsAnyMixOfEmojiPartsAndText)
{
    const std::vector<QString> parts = {
        QStringLiteral("😀"), QStringLiteral("\u200D"), QStringLiteral("\uFE0F"), QStringLiteral("🇨"),
        QStringLiteral("🇳"), QStringLiteral("🏽"), QStringLiteral("\u20E3"), QStringLiteral("1"),
        QStringLiteral(" "), QStringLiteral("张"), QStringLiteral("W"), QStringLiteral("\u0301"),
        QStringLiteral("👨"), QStringLiteral("🏳"), QStringLiteral("，"), QStringLiteral("❤")};
    QFont font;
    font.setFamilies(DesignFor(1).families);
    font.setWeight(QFont::Bold);
    const ClusterTextMeasure measure(FacesOf(1), font);
    FitLimits limits;
    limits.width = 500;
    std::mt19937 random(12);
    for (int round = 0; round < 300; ++round) {
        QString name;
        const int length = 1 + static_cast<int>(random() % 70);
        for (int i = 0; i < length; ++i) name += parts[random() % parts.size()];
        name = name.simplified();
        if (name.isEmpty()) continue;
        const TextFit fit = FitName(name, QStringLiteral("，"), font, limits, measure);
        ASSERT_FALSE(fit.lines.isEmpty());
        QString joined = fit.lines.join(QString());
        joined.chop(1);  // the separator
        if (fit.elided) joined.chop(1);  // the ellipsis
        EXPECT_TRUE(QString(name).remove(u' ').startsWith(joined.remove(u' '))) << name.toStdString();
        for (const QString& line : fit.lines) {
            EXPECT_LE(measure.Width(line, fit.font), limits.width + 0.5) << line.toStdString();
            measure.Glyphs(line, fit.font);
        }
        if (round % 30 == 0) {
            EXPECT_GT(DrawGreeting(PictureRequest{1 + round % 4, name.toStdString()}).size(), 1000u);
        }
    }
}

// Emoji drawn from the clusters' own layout land where Qt's layout puts them,
// flags after another emoji included (Qt's cluster boundaries pair their
// letters wrongly there).
TEST(ClusterTextMeasure, PlacesEmojiWhereQtDoes)
{
    QFont font;
    font.setFamilies(DesignFor(1).families);
    font.setWeight(QFont::Bold);
    font.setPixelSize(60);
    const ClusterTextMeasure measure(FacesOf(1), font);
    const QString line = QStringLiteral("李😀雷 🌈🇨🇳🇯🇵，");
    const LineGlyphs glyphs = measure.Glyphs(line, font);

    QTextLayout layout(line, font);
    layout.beginLayout();
    const QTextLine laidOut = layout.createLine();
    layout.endLayout();
    std::vector<std::pair<QPointF, quint32>> qtColour;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        if (run.rawFont().fontTable("CBLC").isEmpty()) continue;
        for (qsizetype g = 0; g < run.glyphIndexes().size(); ++g) {
            qtColour.emplace_back(run.positions()[g] - QPointF(0, laidOut.ascent()), run.glyphIndexes()[g]);
        }
    }
    std::sort(qtColour.begin(), qtColour.end(), [](const auto& a, const auto& b) { return a.first.x() < b.first.x(); });
    ASSERT_EQ(qtColour.size(), 4u);
    ASSERT_EQ(glyphs.colourGlyphs.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(glyphs.colourGlyphs[i].glyph, qtColour[i].second);
        EXPECT_NEAR(glyphs.colourGlyphs[i].pen.x(), qtColour[i].first.x(), 0.5);
        EXPECT_NEAR(glyphs.colourGlyphs[i].pen.y(), qtColour[i].first.y(), 0.5);
    }
    EXPECT_TRUE(glyphs.outlineGlyphs.empty());
    EXPECT_NEAR(measure.Width(line, font), laidOut.naturalTextWidth(), 0.5);
}

// Keycaps and ZWJ sequences are the colour face's one glyph for the whole
// sequence, not their parts side by side (a digit beside an empty key, a flag
// beside a rainbow), and U+FE0F asks for a character's emoji form. Without the
// selector, or on a digit that is no keycap, the text face's character stays.
TEST(ClusterTextMeasure, DrawsEmojiSequencesAsOneGlyphOfTheColourFace)
{
    const FaceCoverage& faces = FacesOf(1);
    const PictureFace* colourFace = faces.ColourFace();
    ASSERT_NE(colourFace, nullptr);
    const QRawFont colour(QString::fromStdString(colourFace->file), 109);
    ASSERT_TRUE(colour.isValid());
    const auto ownGlyph = [&colour](char32_t code) {
        return colour.glyphIndexesForString(QString::fromUcs4(&code, 1)).value(0);
    };
    QFont font;
    font.setFamilies(DesignFor(1).families);
    font.setWeight(QFont::Bold);
    font.setPixelSize(60);
    const ClusterTextMeasure measure(faces, font);

    struct Case {
        QString text;
        std::vector<char32_t> parts;  // the one glyph is none of theirs
    };
    const Case sequences[] = {
        {QStringLiteral("1\uFE0F\u20E3"), {U'1', 0x20E3}},
        {QStringLiteral("#\u20E3"), {U'#', 0x20E3}},
        {QStringLiteral("🏳\uFE0F\u200D🌈"), {U'🏳', U'🌈'}},
        {QStringLiteral("👁\uFE0F\u200D🗨\uFE0F"), {U'👁', U'🗨'}},
        {QStringLiteral("❤\uFE0F\u200D🔥"), {U'❤', U'🔥'}},
    };
    for (const Case& sequence : sequences) {
        SCOPED_TRACE(sequence.text.toStdString());
        const QString name = QStringLiteral("李") + sequence.text + QStringLiteral("雷");
        ASSERT_TRUE(HasColourGlyphs(name, faces));
        const LineGlyphs glyphs = measure.Glyphs(name, font);
        ASSERT_EQ(glyphs.colourGlyphs.size(), 1u);
        for (const char32_t part : sequence.parts) EXPECT_NE(glyphs.colourGlyphs[0].glyph, ownGlyph(part));
        EXPECT_EQ(glyphs.outlineGlyphs.size(), 0u);
    }

    const LineGlyphs emojiForm = measure.Glyphs(QStringLiteral("李©\uFE0F"), font);
    ASSERT_EQ(emojiForm.colourGlyphs.size(), 1u);
    EXPECT_EQ(emojiForm.colourGlyphs[0].glyph, ownGlyph(U'©'));
    for (const QString& text : {QStringLiteral("李©"), QStringLiteral("李2\uFE0F")}) {
        EXPECT_FALSE(HasColourGlyphs(text, faces)) << text.toStdString();
    }
}

}  // namespace
