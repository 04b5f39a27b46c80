#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <future>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "jpeg_decode.h"
#include "service/picture/design_faces.h"
#include "service/picture/greeting_design.h"
#include "tests/service/test_renderer.h"

namespace {

const std::string kLongName = "诸葛亮司马懿曹操刘备孙权周瑜关羽张飞赵云马超黄忠魏延姜维邓艾钟会郭嘉荀彧贾诩程昱";

TEST(DrawGreeting, GivesAProgressiveJpegOf752By288ForEveryTemplate)
{
    for (int id = 1; id <= 4; ++id) {
        for (const std::string& name : {std::string(), std::string("张三"), kLongName, std::string("Tom & Jerry")}) {
            SCOPED_TRACE(testing::Message() << "template " << id << " name " << name);
            const ByteSet jpeg = TestRenderer().Render(PictureRequest{id, name});
            ASSERT_GT(jpeg.size(), 1000u);
            EXPECT_EQ(jpeg[0], 0xFF);
            EXPECT_EQ(jpeg[1], 0xD8);
            const DecodedJpeg decoded = DecodeJpeg(jpeg);
            ASSERT_TRUE(decoded.ok);
            EXPECT_EQ(decoded.width, 752);
            EXPECT_EQ(decoded.height, 288);
            EXPECT_EQ(decoded.components, 3);
            EXPECT_TRUE(decoded.progressive);
            // Progressive DCT, Huffman-coded: a start-of-frame 2 marker.
            const std::vector<std::uint8_t> sof2 = {0xFF, 0xC2};
            EXPECT_NE(std::search(jpeg.begin(), jpeg.end(), sof2.begin(), sof2.end()), jpeg.end());
        }
    }
}

TEST(DrawGreeting, DiffersBetweenTemplatesAndNames)
{
    std::set<ByteSet> pictures;
    int drawn = 0;
    for (int id = 1; id <= 4; ++id) {
        for (const char* name : {"", "张三", "李四", "张三三"}) {
            pictures.insert(TestRenderer().Render(PictureRequest{id, name}));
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
    for (const auto& request : requests) expected.push_back(TestRenderer().Render(request));
    std::vector<std::future<std::vector<ByteSet>>> workers;
    for (int t = 0; t < 3; ++t) {
        workers.push_back(std::async(std::launch::async, [&requests] {
            std::vector<ByteSet> drawn;
            for (int round = 0; round < 2; ++round) {
                for (const auto& request : requests) drawn.push_back(TestRenderer().Render(request));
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
    EXPECT_EQ(TestRenderer().DrawableName("张\xCD\xB8三 \xF4\x8F\xBF\xBD Tom"), QStringLiteral("张三 Tom"));
    EXPECT_EQ(TestRenderer().DrawableName("a \xCD\xB8 b"), QStringLiteral("a b"));
    EXPECT_EQ(TestRenderer().DrawableName("\xF4\x8F\xBF\xBD"), QString());
    EXPECT_EQ(TestRenderer().DrawableName(std::string(500, 'x')).size(), 120);
    // Combining marks need a face too: the Devanagari virama has none here, the
    // acute accent has; so has the emoji's variation selector.
    EXPECT_EQ(TestRenderer().DrawableName("\xE0\xA5\x8D张"), QStringLiteral("张"));
    // N'Ko has glyphs in DejaVu Sans but none of the faces has the OpenType
    // tables that join its letters.
    EXPECT_EQ(TestRenderer().DrawableName("\xDF\x8A\xDF\x8B张"), QStringLiteral("张"));
    EXPECT_EQ(TestRenderer().DrawableName("Zoe\xCC\x81 \xE2\x9D\xA4\xEF\xB8\x8F"), QString::fromUtf8("Zoe\xCC\x81 \xE2\x9D\xA4\xEF\xB8\x8F"));
    // The service hands the painter names already made drawable: they must stay
    // as they are, so that the picture is the one of the name as sent.
    for (const std::string& name : {std::string("\xCD\xB9 \xE3\x80\x80张\xCD\xB8三\t \xE2\x80\x8B"), std::string(119, 'x') + "\xCD\xB8 yz",
                                     std::string("\xDC\x90") + std::string(130, ' ') + "a"}) {
        const std::string drawn = TestRenderer().DrawableName(name).toStdString();
        EXPECT_EQ(TestRenderer().DrawableName(drawn).toStdString(), drawn) << name;
    }
}

TEST(DesignFaces, KeepsOnlyInstalledFacesAndTheirCharacters)
{
    ShapingFaceFiles files;
    const DesignFaces faces({"No Such Face At All", "DejaVu Sans"}, files);
    EXPECT_EQ(faces.Families(), QStringList{"DejaVu Sans"});
    EXPECT_TRUE(faces.Covers(U'A'));
    EXPECT_TRUE(faces.Covers(U'\u05D0'));   // Hebrew alef
    EXPECT_FALSE(faces.Covers(U'\u5F20'));  // 张: DejaVu has no ideographs
    EXPECT_FALSE(faces.Covers(U'\u094D'));
}

// What the service's font packages must bring: every CJK extension and colour
// emoji, in every design.
TEST(DesignFaces, EveryDesignHasTheRareCharactersAndColourEmoji)
{
    for (int id = 1; id <= 4; ++id) {
        SCOPED_TRACE(id);
        const DesignFaces& faces = TestRenderer().Faces(id);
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
    return TestRenderer().Paint(request).copy(TestRenderer().Design(request.templateId).textBox.toRect());
}

TEST(DrawGreeting, DrawsRareCharactersWithGlyphsOfTheirOwn)
{
    const QImage without = NameArea({1, "张三"});
    std::vector<QImage> drawn;
    for (const char* rare : {"䶮", "𠀀", "𰻞"}) {
        const std::string name = std::string("张") + rare + "三";
        EXPECT_EQ(TestRenderer().DrawableName(name), QString::fromUtf8(name.c_str())) << rare;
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
    const std::string written = StandardErrorOf([&name] {
        for (int id = 1; id <= 4; ++id) EXPECT_GT(TestRenderer().Render(PictureRequest{id, name}).size(), 1000u);
    });
    EXPECT_TRUE(written.empty()) << written.size() << " bytes, starting " << written.substr(0, 200);
    // How long such a name takes is measured in bench/service_bench.cpp
    // ("uncovered mark + 60 ideographs"), not bounded here.
}

// The estimate of work learns from the faces how each character is drawn.
TEST(DrawnGlyphKind, ToldByTheFaceThatDrawsTheCharacter)
{
    EXPECT_EQ(TestRenderer().DrawnGlyphKind(U'张'), GlyphKind::kOutline);
    EXPECT_EQ(TestRenderer().DrawnGlyphKind(U'A'), GlyphKind::kOutline);
    EXPECT_EQ(TestRenderer().DrawnGlyphKind(U'\U00020000'), GlyphKind::kWidenedOutline);  // HanaMinB, one weight
    EXPECT_EQ(TestRenderer().DrawnGlyphKind(U'\U0001F600'), GlyphKind::kColour);
    EXPECT_EQ(TestRenderer().DrawnGlyphKind(U'\u2764'), GlyphKind::kColour);  // the heart: the colour face comes first
}

}  // namespace
