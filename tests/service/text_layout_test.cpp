#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <random>
#include <set>
#include <vector>

#include <hb.h>

#include "service/picture/design_faces.h"
#include "service/picture/glyph_cache.h"
#include "service/picture/greeting_design.h"
#include "tests/service/test_renderer.h"
#include "service/picture/text_fit.h"
#include "service/picture/text_layout.h"

namespace {

const QString kSeparator = QStringLiteral("，");
const QString kLongName = QStringLiteral("诸葛亮司马懿曹操刘备孙权周瑜关羽张飞赵云马超黄忠魏延姜维邓艾钟会郭嘉荀彧贾诩程昱");

const PictureFace& ColourFace(const DesignFaces& faces)
{
    const int colour = faces.ColourFaceIndex();
    EXPECT_GE(colour, 0);
    return faces.Faces()[static_cast<std::size_t>(std::max(colour, 0))];
}

// The glyph a face maps a character to on its own, without shaping.
std::uint32_t OwnGlyph(const PictureFace& face, char32_t code)
{
    hb_codepoint_t glyph = 0;
    hb_font_get_nominal_glyph(face.shaping.get(), code, &glyph);
    return glyph;
}

class FitNameTest : public testing::Test {
protected:
    FitNameTest() : layout_(TestRenderer().Faces(1), buffer_, boundaries_) { limits_.width = 500; }

    TextFit Fit(const QString& name) { return FitName(name, kSeparator, limits_, layout_); }

    void ExpectLinesFit(const TextFit& fit)
    {
        for (const QString& line : fit.lines) {
            EXPECT_LE(layout_.Width(line, fit.pixelSize), limits_.width + 0.5) << line.toStdString();
        }
        ASSERT_FALSE(fit.lines.isEmpty());
        EXPECT_TRUE(fit.lines.back().endsWith(kSeparator));
    }

    ShapingBuffer buffer_;

    TextBoundaries boundaries_;
    TextLayout layout_;
    FitLimits limits_;
};

TEST_F(FitNameTest, KeepsAShortNameLargeOnOneLine)
{
    for (const QString& name : {QStringLiteral("张三"), QStringLiteral("张😀")}) {
        const TextFit fit = Fit(name);
        EXPECT_EQ(fit.pixelSize, limits_.largestPx);
        EXPECT_EQ(fit.lines, QStringList{name + kSeparator});
        EXPECT_FALSE(fit.elided);
    }
}

TEST_F(FitNameTest, ShrinksALongerNameBeforeWrappingIt)
{
    for (const QString& name : {QStringLiteral("司马相如卓文君"), QStringLiteral("司马😀卓文🇨🇳")}) {
        const TextFit fit = Fit(name);
        EXPECT_LT(fit.pixelSize, limits_.largestPx);
        EXPECT_GE(fit.pixelSize, limits_.smallestOneLinePx);
        EXPECT_EQ(fit.lines.size(), 1);
        ExpectLinesFit(fit);
    }
}

TEST_F(FitNameTest, WrapsIntoTwoBalancedLinesWhenShrinkingIsNotEnough)
{
    for (const QString& name : {QStringLiteral("诸葛亮司马懿曹操刘备孙权周瑜关羽"), QStringLiteral("诸葛亮😀懿曹操刘备👍🏽周瑜关羽"),
                                QStringLiteral("Tom Smith 😀😀 Jerry Mouse 👨‍👩‍👧‍👦 Ann")}) {
        const TextFit fit = Fit(name);
        ASSERT_EQ(fit.lines.size(), 2) << name.toStdString();
        EXPECT_FALSE(fit.elided);
        EXPECT_EQ(fit.lines.join(QString()).remove(QLatin1Char(' ')), QString(name + kSeparator).remove(QLatin1Char(' ')));
        // Balanced: the lines differ in width by less than the longest word.
        const qreal difference = layout_.Width(fit.lines[0], fit.pixelSize) - layout_.Width(fit.lines[1], fit.pixelSize);
        EXPECT_LT(std::abs(difference), 3 * fit.pixelSize) << fit.lines.join(u'|').toStdString();
        ExpectLinesFit(fit);
    }
}

// A transliterated name breaks at its own middle dot (or at a space) when the
// lines stay nearly balanced, not inside one of its parts.
TEST_F(FitNameTest, BreaksAtTheNamesOwnSeparatorWhenTheLinesStayNearlyBalanced)
{
    const struct {
        QString name;
        QStringList lines;
    } cases[] = {
        {QStringLiteral("阿什拉夫·伊尔凡克特利克"), {QStringLiteral("阿什拉夫·"), QStringLiteral("伊尔凡克特利克，")}},
        {QStringLiteral("玛丽亚・特蕾莎・冯・奥地利大公"), {QStringLiteral("玛丽亚・特蕾莎・"), QStringLiteral("冯・奥地利大公，")}},
        {QStringLiteral("诸葛亮司马懿曹操刘备 孙权周瑜关羽张飞"), {QStringLiteral("诸葛亮司马懿曹操刘备"), QStringLiteral("孙权周瑜关羽张飞，")}},
    };
    for (const auto& [name, lines] : cases) {
        const TextFit fit = Fit(name);
        EXPECT_EQ(fit.lines, lines) << fit.lines.join(u'|').toStdString();
        ExpectLinesFit(fit);
    }
    // A separator near one end would leave the lines far apart: the balanced break stays.
    const TextFit lopsided = Fit(QStringLiteral("阿·什拉夫伊尔凡克特利克阿什拉夫伊尔凡"));
    ASSERT_EQ(lopsided.lines.size(), 2);
    EXPECT_NE(lopsided.lines[0], QStringLiteral("阿·"));
}

TEST_F(FitNameTest, EndsTheSecondLineInAnEllipsisWhenEvenTwoLinesAreTooFew)
{
    QString emoji;
    for (int i = 0; i < 60; ++i) emoji += QStringLiteral("😀");
    for (const QString& name : {kLongName + kLongName, QString(300, QLatin1Char('W')),
                                QStringLiteral("Tom ") + QString(200, QLatin1Char('m')), emoji,
                                QStringLiteral("Tom 😀") + QString(100, QLatin1Char('m'))}) {
        const TextFit fit = Fit(name);
        EXPECT_TRUE(fit.elided);
        EXPECT_EQ(fit.pixelSize, limits_.smallestPx);
        ASSERT_EQ(fit.lines.size(), 2);
        EXPECT_TRUE(fit.lines[1].endsWith(QStringLiteral("…，")));
        EXPECT_TRUE(name.startsWith(fit.lines[0]));
        ExpectLinesFit(fit);
    }
}

// Lines break and names are cut short only where Unicode's rules allow: never
// between the halves of a character outside the BMP (an emoji before an Indic
// syllable once drew one half alone), never inside a number.
TEST(TextLayout, BreaksAndCutsShortOnlyWhereUnicodeAllows)
{
    ShapingBuffer buffer;
    TextBoundaries boundaries;
    const TextLayout layout(TestRenderer().Faces(1), buffer, boundaries);
    constexpr int kPx = 40;
    struct Case {
        QString text;
        QStringList wholes;  // what no line may split; empty: only characters
    };
    const std::vector<Case> cases = {
        {QStringLiteral("🙂हिन्दी🙂हिन्दी🙂हिन्दी🙂हिन्दी"), {}},
        {QStringLiteral("🇨🇳ञ्ज🇨🇳ञ्ज🇨🇳ञ्ज🇨🇳ञ्ज"), {}},
        {QStringLiteral("3.5 12.75 1,000 3.5"), {QStringLiteral("3.5"), QStringLiteral("12.75"), QStringLiteral("1,000")}},
    };
    for (const Case& sample : cases) {
        // A number must fit a line by itself to stay whole; characters are tried on narrow to wide lines.
        std::vector<qreal> rooms = {1, 30, 60, 90, 120, 200};
        if (!sample.wholes.isEmpty()) {
            qreal widest = 0;
            for (const QString& whole : sample.wholes) widest = std::max(widest, layout.Width(whole, kPx));
            rooms = {widest + 1};
        }
        for (const qreal room : rooms) {
            for (const QString& line : layout.BreakLines(sample.text, kPx, room)) {
                EXPECT_TRUE(line.isValidUtf16()) << sample.text.toStdString() << " at " << room;
                if (!sample.wholes.isEmpty()) {
                    EXPECT_TRUE(sample.wholes.contains(line)) << line.toStdString();
                }
            }
            EXPECT_TRUE(layout.Elided(sample.text, kPx, room).isValidUtf16()) << sample.text.toStdString() << " in " << room;
        }
    }
}

// Names mixed from the parts of emoji sequences, text and spaces, in any order:
// every one is fitted into lines that keep its characters in order and drawn.
TEST(TextLayout, FitsAndDrawsAnyMixOfEmojiPartsAndText)
{
    const std::vector<QString> parts = {
        QStringLiteral("😀"), QStringLiteral("\u200D"), QStringLiteral("\uFE0F"), QStringLiteral("🇨"),
        QStringLiteral("🇳"), QStringLiteral("🏽"), QStringLiteral("\u20E3"), QStringLiteral("1"),
        QStringLiteral(" "), QStringLiteral("张"), QStringLiteral("W"), QStringLiteral("\u0301"),
        QStringLiteral("👨"), QStringLiteral("🏳"), QStringLiteral("，"), QStringLiteral("❤"),
        QStringLiteral("א"), QStringLiteral("ب")};
    ShapingBuffer buffer;
    TextBoundaries boundaries;
    const TextLayout layout(TestRenderer().Faces(1), buffer, boundaries);
    FitLimits limits;
    limits.width = 500;
    std::mt19937 random(12);
    for (int round = 0; round < 300; ++round) {
        QString name;
        const int length = 1 + static_cast<int>(random() % 70);
        for (int i = 0; i < length; ++i) name += parts[random() % parts.size()];
        name = name.simplified();
        if (name.isEmpty()) continue;
        const TextFit fit = FitName(name, kSeparator, limits, layout);
        ASSERT_FALSE(fit.lines.isEmpty());
        QString joined = fit.lines.join(QString());
        joined.chop(1);                  // the separator
        if (fit.elided) joined.chop(1);  // the ellipsis
        EXPECT_TRUE(QString(name).remove(u' ').startsWith(joined.remove(u' '))) << name.toStdString();
        for (const QString& line : fit.lines) {
            EXPECT_LE(layout.Width(line, fit.pixelSize), limits.width + 0.5) << line.toStdString();
            EXPECT_FALSE(layout.Glyphs(line, fit.pixelSize).empty());
        }
        if (round % 30 == 0) {
            EXPECT_GT(TestRenderer().Render(PictureRequest{1 + round % 4, name.toStdString()}).size(), 1000u);
        }
    }
}

// Keycaps, flags and ZWJ sequences are the colour face's one glyph for the whole
// sequence, not their parts side by side, and U+FE0F asks for a character's
// emoji form. Without the selector, or on a digit that is no keycap, the text
// face's character stays.
TEST(TextLayout, DrawsEmojiSequencesAsOneGlyphOfTheColourFace)
{
    const DesignFaces& faces = TestRenderer().Faces(1);
    const PictureFace& colour = ColourFace(faces);
    ShapingBuffer buffer;
    TextBoundaries boundaries;
    const TextLayout layout(faces, buffer, boundaries);
    struct Case {
        QString text;
        std::vector<char32_t> parts;  // the one glyph is none of theirs
    };
    const Case sequences[] = {
        {QStringLiteral("1\uFE0F\u20E3"), {U'1', 0x20E3}},
        {QStringLiteral("#\u20E3"), {U'#', 0x20E3}},
        {QStringLiteral("🇨🇳"), {0x1F1E8, 0x1F1F3}},
        {QStringLiteral("👍🏽"), {0x1F44D, 0x1F3FD}},
        {QStringLiteral("🏳\uFE0F\u200D🌈"), {U'🏳', U'🌈'}},
        {QStringLiteral("👁\uFE0F\u200D🗨\uFE0F"), {U'👁', U'🗨'}},
        {QStringLiteral("❤\uFE0F\u200D🔥"), {U'❤', U'🔥'}},
    };
    for (const Case& sequence : sequences) {
        SCOPED_TRACE(sequence.text.toStdString());
        const std::vector<PlacedGlyph> glyphs =
            layout.Glyphs(QStringLiteral("李") + sequence.text + QStringLiteral("雷"), 60);
        ASSERT_EQ(glyphs.size(), 3u);
        EXPECT_EQ(glyphs[1].face, &colour);
        for (const char32_t part : sequence.parts) EXPECT_NE(glyphs[1].glyph, OwnGlyph(colour, part));
        EXPECT_FALSE(glyphs[0].face->colour);
        EXPECT_FALSE(glyphs[2].face->colour);
    }

    const std::vector<PlacedGlyph> emojiForm = layout.Glyphs(QStringLiteral("李©\uFE0F"), 60);
    ASSERT_EQ(emojiForm.size(), 2u);
    EXPECT_EQ(emojiForm[1].face, &colour);
    EXPECT_EQ(emojiForm[1].glyph, OwnGlyph(colour, U'©'));
    for (const QString& text : {QStringLiteral("李©"), QStringLiteral("李2\uFE0F")}) {
        for (const PlacedGlyph& glyph : layout.Glyphs(text, 60)) EXPECT_FALSE(glyph.face->colour) << text.toStdString();
    }
}

// Each emoji's picture fits the room its advance gives it: neighbours neither
// touch nor overlap, whatever the size.
TEST(TextLayout, EmojiStayWithinTheirAdvance)
{
    ShapingBuffer buffer;
    TextBoundaries boundaries;
    const TextLayout layout(TestRenderer().Faces(3), buffer, boundaries);
    GlyphTestKit kit;
    for (const int px : {36, 60, 96}) {
        const QString line = QStringLiteral("😀😀😀张三❤️李四");
        const std::vector<PlacedGlyph> glyphs = layout.Glyphs(line, px);
        ASSERT_EQ(glyphs.size(), 8u);
        for (std::size_t i = 0; i + 1 < glyphs.size(); ++i) {
            if (!glyphs[i].face->colour) continue;
            const GlyphSprite sprite = kit.cache.Colour(*glyphs[i].face, glyphs[i].glyph, px, kit.strikes);
            ASSERT_FALSE(sprite.image.isNull());
            const int left = static_cast<int>(std::lround(glyphs[i].pen.x())) + sprite.offset.x();
            const int right = left + sprite.image.width();
            EXPECT_GE(left, std::floor(glyphs[i].pen.x()) - 1) << px << " " << i;
            EXPECT_LE(right, std::ceil(glyphs[i + 1].pen.x()) + 1) << px << " " << i;
            // Standing on the baseline as tall as the type, not half again as tall.
            EXPECT_LE(sprite.image.height(), 1.3 * px);
        }
    }
}

TEST(TextLayout, LaysRightToLeftTextFromRightToLeft)
{
    const DesignFaces& faces = TestRenderer().Faces(1);
    ShapingBuffer buffer;
    TextBoundaries boundaries;
    const TextLayout layout(faces, buffer, boundaries);
    const QString hebrew = QStringLiteral("אבג");
    const std::vector<PlacedGlyph> glyphs = layout.Glyphs(hebrew, 60);
    ASSERT_EQ(glyphs.size(), 3u);
    // The first letter is seen rightmost.
    EXPECT_EQ(glyphs[2].glyph, OwnGlyph(*glyphs[2].face, U'א'));
    EXPECT_EQ(glyphs[0].glyph, OwnGlyph(*glyphs[0].face, U'ג'));
    EXPECT_TRUE(layout.RightToLeft(hebrew));
    // Mixed: the Latin word keeps its own order inside the right-to-left line.
    const std::vector<PlacedGlyph> mixed = layout.Glyphs(QStringLiteral("אב Tom"), 60);
    ASSERT_EQ(mixed.size(), 6u);
    EXPECT_EQ(mixed[0].glyph, OwnGlyph(*mixed[0].face, U'T'));
    EXPECT_EQ(mixed[5].glyph, OwnGlyph(*mixed[5].face, U'א'));
    EXPECT_FALSE(layout.RightToLeft(QStringLiteral("Tom אב")));
    // Arabic letters join: the shaped glyphs are not the letters' own forms.
    const std::vector<PlacedGlyph> arabic = layout.Glyphs(QStringLiteral("بب"), 60);
    ASSERT_EQ(arabic.size(), 2u);
    EXPECT_NE(arabic[0].glyph, OwnGlyph(*arabic[0].face, U'ب'));
}

TEST(TextLayout, TakesEachCharacterFromTheFirstFaceThatHasIt)
{
    const DesignFaces& faces = TestRenderer().Faces(1);
    ShapingBuffer buffer;
    TextBoundaries boundaries;
    const TextLayout layout(faces, buffer, boundaries);
    const QString name = TestRenderer().DrawableName("张三 אבג Ωμ 𠀀");
    EXPECT_EQ(name, QStringLiteral("张三 אבג Ωμ 𠀀"));
    std::set<const PictureFace*> used;
    for (const PlacedGlyph& glyph : layout.Glyphs(name, 60)) {
        used.insert(glyph.face);
        EXPECT_NE(glyph.glyph, 0u) << glyph.face->family.toStdString();
    }
    EXPECT_GE(used.size(), 3u);
}

// The designs share most of their faces: each font file is mapped once, for
// shaping and for FreeType on every thread, however many designs use it.
TEST(DesignFaces, MapsEachFontFileOnce)
{
    std::map<std::string, int> designsUsing;
    for (const int id : TestRenderer().DesignIds()) {
        for (const PictureFace& face : TestRenderer().Faces(id).Faces()) ++designsUsing[face.file];
        TestRenderer().Render(PictureRequest{id, "张三 Ωμ 𠀀😀"});
    }
    std::ifstream maps("/proc/self/maps");
    std::map<std::string, int> mappings;
    for (std::string line; std::getline(maps, line);) {
        const auto path = line.find('/');
        if (path != std::string::npos) ++mappings[line.substr(path)];
    }
    for (const auto& [file, designs] : designsUsing) {
        // The kernel names a mapping by the file's own path, links resolved.
        EXPECT_LE(mappings[std::string(std::filesystem::canonical(file))], 1)
            << file << " is used by " << designs << " designs";
    }
    EXPECT_GT(designsUsing.size(), 3u);
}

// Sprites the cache keeps are counted by what they hold: many new glyphs leave
// the cache within its budget. Emoji keep their decoded strikes (70 KB each) as
// well as their scaled pictures, and both count against the same bound.
TEST(GlyphCache, StaysWithinItsBudgetInBytes)
{
    const DesignFaces& faces = TestRenderer().Faces(1);
    const PictureFace& rare = faces.Faces()[static_cast<std::size_t>(faces.FaceFor(0x20000))];
    const PictureFace& colour = ColourFace(faces);
    const struct {
        const char* glyphs;
        std::uint32_t count;
        std::function<void(GlyphTestKit&, std::uint32_t)> use;
    } fillings[] = {
        {"outlines", 6000,
         [&](GlyphTestKit& kit, std::uint32_t glyph) { kit.cache.Outline(rare, glyph, 96, QuantisedPen{}, kit.freetype); }},
        {"emoji at two sizes", 1500,
         [&](GlyphTestKit& kit, std::uint32_t glyph) {
             for (const int px : {40, 72}) kit.cache.Colour(colour, glyph, px, kit.strikes);
         }},
    };
    for (const auto& filling : fillings) {
        GlyphTestKit kit;
        std::size_t most = 0;
        for (std::uint32_t glyph = 1; glyph < filling.count; ++glyph) {
            filling.use(kit, glyph);
            most = std::max(most, kit.cache.Bytes());
        }
        EXPECT_GT(most, 16u * 1024 * 1024) << filling.glyphs;
        EXPECT_LE(most, 33u * 1024 * 1024) << filling.glyphs;
    }
}

// An emoji met at a second size is scaled from the strike kept the first time:
// the same picture, in the same place, as one read afresh for that size.
TEST(GlyphCache, ScalesAKeptStrikeAsAFreshlyReadOne)
{
    const PictureFace& colour = ColourFace(TestRenderer().Faces(1));
    GlyphTestKit seenBefore;
    for (const char32_t emoji : {U'😀', U'❤', U'🌹', U'🎉'}) {
        const std::uint32_t glyph = OwnGlyph(colour, emoji);
        for (const int px : {37, 60, 109, 150}) {
            GlyphTestKit fresh;
            const GlyphSprite expected = fresh.cache.Colour(colour, glyph, px, fresh.strikes);
            const GlyphSprite scaled = seenBefore.cache.Colour(colour, glyph, px, seenBefore.strikes);
            ASSERT_FALSE(expected.image.isNull()) << px;
            EXPECT_EQ(scaled.image, expected.image) << px;
            EXPECT_EQ(scaled.offset, expected.offset) << px;
        }
    }
}

}  // namespace
