// Times one picture from scratch (drawing plus JPEG encoding) for typical and
// worst-case names, a card for link previews, a line's coverage laid on a picture, the whole-picture
// encoding alone, a new picture's JPEG alone (its changed blocks coded, the
// backdrop's copied), and a request answered from the picture cache.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QThreadPool>
#include <hb-ot.h>
#include <hb.h>

#include "service/core/picture_store.h"
#include "service/core/request_handler.h"
#include "service/picture/colour_strike.h"
#include "service/picture/compositing.h"
#include "service/picture/design_faces.h"
#include "service/picture/greeting_design.h"
#include "service/picture/glyph_cache.h"
#include "tests/service/server_path.h"
#include "tests/service/test_renderer.h"
#include "service/picture/jpeg_encoder.h"
#include "service/picture/splicing_jpeg_encoder.h"

namespace {

// Typical names: two ideographs, a Latin pair with ideographs, twelve ideographs;
// each on all four designs in turn.
const std::vector<std::string> kNames = {"张三", "李雷 & 韩梅梅", "诸葛亮司马懿曹操刘备孙权"};

PictureRequest RequestNumber(std::size_t i, int scale = 1, bool card = false)
{
    return PictureRequest{static_cast<int>(1 + i % 4), kNames[(i / 4) % kNames.size()], scale, card};
}

void DrawAndEncodePictures(benchmark::State& state, int scale, bool card = false)
{
    // The first picture at a scale makes its designs' backdrops and tables,
    // which a benchmark run of one long iteration would report instead.
    TestRenderer().Render(RequestNumber(0, scale, card));
    std::size_t i = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const ByteSet jpeg = TestRenderer().Render(RequestNumber(i++, scale, card));
        bytes += jpeg.size();
        benchmark::DoNotOptimize(jpeg.data());
    }
    state.counters["jpeg_bytes"] = benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(i));
}

void BM_DrawAndEncodePicture(benchmark::State& state)
{
    DrawAndEncodePictures(state, 1);
}
BENCHMARK(BM_DrawAndEncodePicture)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The same pictures at scale 2, for screens with more pixels: four times the
// pixels, which should cost at most four times BM_DrawAndEncodePicture.
void BM_DrawAndEncodePictureAtScale2(benchmark::State& state)
{
    DrawAndEncodePictures(state, 2);
}
BENCHMARK(BM_DrawAndEncodePictureAtScale2)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The same names as cards for link previews: drawn at scale 2 on a taller
// canvas, shrunk to 1200x630 and encoded whole (draw_cost.cpp's kCard).
void BM_DrawAndEncodeCard(benchmark::State& state)
{
    DrawAndEncodePictures(state, 1, true);
}
BENCHMARK(BM_DrawAndEncodeCard)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The four designs' art, 1504x576 each, read as the start reads it (libpng).
// BIAOBAI_BENCH_DESIGNS names another designs directory.
void BM_ReadDesignsArt(benchmark::State& state)
{
    const char* other = std::getenv("BIAOBAI_BENCH_DESIGNS");
    const std::vector<LoadedDesign> designs = ReadDesigns(other && *other ? other : BIAOBAI_DESIGNS_DIR).designs;
    for (auto _ : state) {
        for (const LoadedDesign& design : designs) benchmark::DoNotOptimize(ReadArt(design).art.pixels.data());
    }
}
BENCHMARK(BM_ReadDesignsArt)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

std::string Repeated(const std::string& text, int times)
{
    std::string repeated;
    for (int i = 0; i < times; ++i) repeated += text;
    return repeated;
}

std::string Utf8(char32_t code)
{
    std::string bytes;
    if (code < 0x80) {
        bytes += static_cast<char>(code);
    } else if (code < 0x800) {
        bytes += static_cast<char>(0xC0 | code >> 6);
        bytes += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        bytes += static_cast<char>(0xE0 | code >> 12);
        bytes += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        bytes += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        bytes += static_cast<char>(0xF0 | code >> 18);
        bytes += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        bytes += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        bytes += static_cast<char>(0x80 | (code & 0x3F));
    }
    return bytes;
}

std::string Run(char32_t first, int count)
{
    std::string run;
    for (int i = 0; i < count; ++i) run += Utf8(first + static_cast<char32_t>(i));
    return run;
}

// `count` characters from `first` on and as many from `second` on, in turn.
std::string Interleaved(char32_t first, char32_t second, int count)
{
    std::string mixed;
    for (char32_t i = 0; i < static_cast<char32_t>(count); ++i) mixed += Utf8(first + i) + Utf8(second + i);
    return mixed;
}

// The costliest names the service takes: many colour glyphs, many emboldened
// extension glyphs, a mark that no face has, sequences that join into one
// glyph, several scripts at once, and far more letters than can be drawn.
struct WorstCaseName {
    const char* label;
    std::string name;
};
const std::vector<WorstCaseName> kWorstCaseNames = {
    {"120 colour emoji", Repeated("😀", 120)},
    {"120 extension B, emboldened", Repeated("𠀀", 120)},
    {"120 distinct extension B, emboldened", Run(U'\U00020000', 120)},
    {"120 distinct emoji", Run(U'\U0001F300', 120)},
    {"uncovered mark + 60 ideographs", "\xE0\xA5\x8D" + Repeated("张", 60)},
    {"emoji ZWJ and flag sequences", Repeated("👨‍👩‍👧‍👦🏳️‍🌈🇨🇳🇯🇵", 10)},
    {"mixed scripts", "Zoë Ωμέγα Иван 김민수 さくら 张三 ١٢٣ 😀 𠀀"},
    {"4000 ASCII letters", Repeated("abcdefghij", 400)},
    {"extensions A B G", "张䶮𠀀𰻞"},
    {"40 keycaps", Repeated("1\xEF\xB8\x8F\xE2\x83\xA3", 40)},
    {"an emoji with 119 combining marks", "😀" + Repeated("\xCC\x81", 119)},
    {"60 distinct emoji between 60 letters", Interleaved(U'\U0001F300', U'\u0100', 60)},
};

// Every glyph of these names is in the glyph cache after the first round: the
// figure is a name's cost once its glyphs have been seen; BM_DrawNewGlyphs
// gives what new glyphs add.
void BM_DrawWorstCaseName(benchmark::State& state)
{
    const WorstCaseName& worst = kWorstCaseNames[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(worst.label);
    int id = 0;
    for (auto _ : state) {
        const ByteSet jpeg = TestRenderer().Render(PictureRequest{1 + id++ % 4, worst.name});
        benchmark::DoNotOptimize(jpeg.data());
    }
}
BENCHMARK(BM_DrawWorstCaseName)
    ->DenseRange(0, static_cast<int>(kWorstCaseNames.size()) - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// Names of the next `count` characters from `next` on that `wanted` takes,
// never drawn before on this thread; `next` moves on past them, so that every
// repetition meets new glyphs.
template <typename Wanted>
void DrawNewNames(benchmark::State& state, char32_t& next, int count, Wanted wanted, int scale = 1)
{
    // The design's first picture at a scale makes its backdrop and tables: run
    // alone, the benchmark would count them among its few iterations.
    benchmark::DoNotOptimize(TestRenderer().Render(PictureRequest{1, "张三", scale}).data());
    for (auto _ : state) {
        std::string name;
        for (int taken = 0; taken < count && next <= 0x10FFFF; ++next) {
            if (!wanted(next)) continue;
            name += Utf8(next);
            ++taken;
        }
        const ByteSet jpeg = TestRenderer().Render(PictureRequest{1, name, scale});
        benchmark::DoNotOptimize(jpeg.data());
    }
}

// Twelve ideographs, each new to the glyph cache: the cost of rasterising
// glyphs the first time (extension B, emboldened, past the worst-case names above).
void BM_DrawNewGlyphs(benchmark::State& state)
{
    static char32_t next = U'\U00020000' + 4000;
    DrawNewNames(state, next, 12, [](char32_t) { return true; });
}
BENCHMARK(BM_DrawNewGlyphs)->Unit(benchmark::kMillisecond)->Iterations(200)->MeasureProcessCPUTime()->UseRealTime();

// The same at scale 2, with ideographs of its own: glyphs rasterised at twice the size.
void BM_DrawNewGlyphsAtScale2(benchmark::State& state)
{
    static char32_t next = U'\U00020000' + 8000;
    DrawNewNames(state, next, 12, [](char32_t) { return true; }, 2);
}
BENCHMARK(BM_DrawNewGlyphsAtScale2)->Unit(benchmark::kMillisecond)->Iterations(200)->MeasureProcessCPUTime()->UseRealTime();

// The worst case of new glyphs: 120 extension B ideographs, none drawn before
// (past those of BM_DrawNewGlyphs). Less BM_DrawWorstCaseName's figure for 120
// distinct ones already known, over 120, it gives what one new glyph costs.
void BM_DrawNew120Glyphs(benchmark::State& state)
{
    static char32_t next = U'\U00020000' + 16000;
    DrawNewNames(state, next, 120, [](char32_t) { return true; });
}
BENCHMARK(BM_DrawNew120Glyphs)->Unit(benchmark::kMillisecond)->Iterations(60)->MeasureProcessCPUTime()->UseRealTime();

// The glyph cache and one thread's FreeType faces the glyph benchmarks use.
GlyphTestKit& Glyphs()
{
    static GlyphTestKit kit;
    return kit;
}

// One outline glyph never rasterised before, alone: extension B from its
// one-weight face, widened, at 60 px (the size of a two-line name), quantised
// at a quarter pixel. Each iteration takes the next glyph of the face.
void BM_RasteriseNewWidenedGlyph(benchmark::State& state)
{
    const DesignFaces& faces = TestRenderer().Faces(1);
    const PictureFace& face = faces.Faces()[static_cast<std::size_t>(faces.FaceFor(U'\U00020000'))];
    // Round the face's glyphs: by the time one comes again, the cache, far
    // smaller than all of them, has let it go.
    const unsigned glyphs = hb_face_get_glyph_count(hb_font_get_face(face.shaping.get()));
    static std::uint32_t glyph = 30000;
    for (auto _ : state) {
        glyph = 1 + glyph % (glyphs - 1);
        const GlyphSprite sprite = Glyphs().cache.Outline(face, glyph, 60, QuantisePen(QPointF(0.25, 0.5)), Glyphs().freetype);
        benchmark::DoNotOptimize(sprite.image.constBits());
    }
}
BENCHMARK(BM_RasteriseNewWidenedGlyph)->Unit(benchmark::kMicrosecond)->Iterations(2000)->MeasureProcessCPUTime()->UseRealTime();

// Six emoji: what a new colour glyph costs, its bitmap read and scaled the
// first time. Only characters the colour face draws: the emoji blocks have
// gaps, which would cost nothing. Five repetitions take 900 of its 1,200 or so.
void BM_DrawNewEmoji(benchmark::State& state)
{
    static char32_t next = U'\U0001F300';
    DrawNewNames(state, next, 6, [](char32_t code) { return TestRenderer().Faces(1).DrawsInColour(code); });
}
BENCHMARK(BM_DrawNewEmoji)->Unit(benchmark::kMillisecond)->Iterations(30)->MeasureProcessCPUTime()->UseRealTime();

// The first six of those, known after the first repetition: less this, over
// six, BM_DrawNewEmoji gives what a new emoji costs in a picture.
void BM_DrawKnownEmoji(benchmark::State& state)
{
    char32_t next = U'\U0001F300';
    std::string name;
    for (int taken = 0; taken < 6; ++next) {
        if (!TestRenderer().Faces(1).DrawsInColour(next)) continue;
        name += Utf8(next);
        ++taken;
    }
    benchmark::DoNotOptimize(TestRenderer().Render(PictureRequest{1, name}).data());
    for (auto _ : state) benchmark::DoNotOptimize(TestRenderer().Render(PictureRequest{1, name}).data());
}
BENCHMARK(BM_DrawKnownEmoji)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

const PictureFace& ColourFace()
{
    const DesignFaces& faces = TestRenderer().Faces(1);
    return faces.Faces()[static_cast<std::size_t>(faces.ColourFaceIndex())];
}

// The colour face's glyphs that have a picture.
const std::vector<std::uint32_t>& PicturedColourGlyphs()
{
    static const std::vector<std::uint32_t> pictured = [] {
        hb_font_t* font = ColourFace().shaping.get();
        std::vector<std::uint32_t> glyphs;
        for (std::uint32_t glyph = 0; glyph < hb_face_get_glyph_count(hb_font_get_face(font)); ++glyph) {
            hb_blob_t* png = hb_ot_color_glyph_reference_png(font, glyph);
            if (hb_blob_get_length(png) > 0) glyphs.push_back(glyph);
            hb_blob_destroy(png);
        }
        return glyphs;
    }();
    return pictured;
}

// Those glyphs round and round: by the time one comes again, the glyph cache,
// far smaller than all of them, has let it go. The list is made before the
// benchmarks time anything.
std::uint32_t NextColourGlyph()
{
    static std::size_t next = 0;
    const std::vector<std::uint32_t>& pictured = PicturedColourGlyphs();
    return pictured[next++ % pictured.size()];
}

// One emoji never drawn before, alone: its strike read and scaled to 60 px.
void BM_RasteriseNewEmoji(benchmark::State& state)
{
    const PictureFace& face = ColourFace();
    PicturedColourGlyphs();
    for (auto _ : state) {
        const GlyphSprite sprite = Glyphs().cache.Colour(face, NextColourGlyph(), 60, Glyphs().strikes);
        benchmark::DoNotOptimize(sprite.image.constBits());
    }
}
BENCHMARK(BM_RasteriseNewEmoji)->Unit(benchmark::kMicrosecond)->Iterations(2000)->MeasureProcessCPUTime()->UseRealTime();

// A new emoji at two sizes, as a name's is at both scales: the second is
// scaled from the strike kept for the first, not read again.
void BM_RasteriseNewEmojiAtTwoSizes(benchmark::State& state)
{
    const PictureFace& face = ColourFace();
    PicturedColourGlyphs();
    for (auto _ : state) {
        const std::uint32_t glyph = NextColourGlyph();
        for (const int px : {60, 120}) {
            const GlyphSprite sprite = Glyphs().cache.Colour(face, glyph, px, Glyphs().strikes);
            benchmark::DoNotOptimize(sprite.image.constBits());
        }
    }
}
BENCHMARK(BM_RasteriseNewEmojiAtTwoSizes)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1000)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The same in a cache already full, as in a service that has run a while: a
// new sprite takes the room of sprites dropped before it. One round of the
// face's glyphs fills the cache first; it holds fewer than a round, so every
// glyph is new again when its turn comes back.
void BM_RasteriseNewEmojiInFullCache(benchmark::State& state)
{
    const PictureFace& face = ColourFace();
    for (std::size_t i = 0; i < PicturedColourGlyphs().size(); ++i) Glyphs().cache.Colour(face, NextColourGlyph(), 60, Glyphs().strikes);
    for (auto _ : state) {
        const GlyphSprite sprite = Glyphs().cache.Colour(face, NextColourGlyph(), 60, Glyphs().strikes);
        benchmark::DoNotOptimize(sprite.image.constBits());
    }
}
BENCHMARK(BM_RasteriseNewEmojiInFullCache)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// An emoji's strike read at its own size, without scaling: by the service's
// PNG reader, and by FreeType (libpng) as it was read before.
template <auto Read>
void ReadColourStrikes(benchmark::State& state)
{
    const PictureFace& face = ColourFace();
    PicturedColourGlyphs();
    for (auto _ : state) {
        const std::optional<ColourStrike> strike = (Glyphs().strikes.*Read)(face, NextColourGlyph());
        benchmark::DoNotOptimize(strike->image.constBits());
    }
}
void BM_ReadColourStrike(benchmark::State& state)
{
    ReadColourStrikes<&ColourStrikeReader::Read>(state);
}
void BM_ReadColourStrikeByFreeType(benchmark::State& state)
{
    ReadColourStrikes<&ColourStrikeReader::ReadByFreeType>(state);
}
BENCHMARK(BM_ReadColourStrike)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ReadColourStrikeByFreeType)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

// The whole picture, as every picture was encoded before only the text's area was.
void BM_EncodeJpeg(benchmark::State& state)
{
    const QImage image = TestRenderer().Paint(PictureRequest{2, "张三"});
    for (auto _ : state) {
        const ByteSet jpeg = EncodeJpegBgrx(image.constBits(), image.width(), image.height(),
                                            static_cast<std::size_t>(image.bytesPerLine()), 90);
        benchmark::DoNotOptimize(jpeg.data());
    }
}
BENCHMARK(BM_EncodeJpeg)->Unit(benchmark::kMillisecond);

// The JPEG of a new picture alone: its text's blocks quantised and coded anew,
// the backdrop's copied. The twelve ideographs change most blocks of the
// typical names.
void BM_EncodeChangedBlocks(benchmark::State& state)
{
    const QImage backdrop = TestRenderer().Paint(PictureRequest{2, ""});
    const QImage image = TestRenderer().Paint(PictureRequest{2, "诸葛亮司马懿曹操刘备孙权"});
    const SplicingJpegEncoder segmented(backdrop, 90,
                                  {TestRenderer().Paint(PictureRequest{2, "陈静"}), TestRenderer().Paint(PictureRequest{2, "司马相如"})});
    QRect changed;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != backdrop.pixel(x, y)) changed |= QRect(x, y, 1, 1);
        }
    }
    for (auto _ : state) {
        const ByteSet jpeg = segmented.Encode(image, changed);
        benchmark::DoNotOptimize(jpeg.data());
    }
}
BENCHMARK(BM_EncodeChangedBlocks)->Unit(benchmark::kMicrosecond);

// A line's shadow and fill laid from one coverage mask: a two-ideograph name at
// a typical size, in the first design's colours.
void BM_FillCoverage(benchmark::State& state)
{
    QImage glyphs(260, 150, QImage::Format_Alpha8);
    glyphs.fill(0);
    QPainter painter(&glyphs);
    QFont font;
    font.setPixelSize(110);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(glyphs.rect(), Qt::AlignCenter, QStringLiteral("张三"));
    painter.end();
    CoverageMask mask(QRect(240, 70, glyphs.width(), glyphs.height()));
    mask.Add(glyphs, QPoint(240, 70));
    QImage picture = TestRenderer().Paint(PictureRequest{1, ""});
    for (auto _ : state) {
        FillCoverage(picture, mask, QPoint(3, 3), QColor(110, 0, 40, 120));
        FillCoverage(picture, mask, QPoint(0, 0), QColor(255, 255, 255));
        benchmark::DoNotOptimize(picture.constBits());
    }
}
BENCHMARK(BM_FillCoverage)->Unit(benchmark::kMicrosecond);

void BM_AnswerFromCache(benchmark::State& state)
{
    // The server's own way: a cached picture is answered at once, on the calling thread.
    ServerPath server(TestRenderer(), 64u << 20);
    RequestHead request{http::verb::get, "/zb/hf/toutu.php?id=3&name=%E5%BC%A0%E4%B8%89", 10};
    server.Answer(request);  // drawn once, cached from then on
    for (auto _ : state) {
        Reply reply;
        AnswerRequest(request, ParseRequestTarget(request.target()), server.Store(), server.Drawing(),
                      [&reply](Reply answer) { reply = std::move(answer); });
        benchmark::DoNotOptimize(reply.message.body().data());
    }
}
BENCHMARK(BM_AnswerFromCache)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // On one of Qt's pool threads, as the service's drawing threads are: elsewhere
    // Qt's raster engine splits the fills that rasterise new glyphs over its pool.
    QThreadPool::globalInstance()->start([] { benchmark::RunSpecifiedBenchmarks(); });
    QThreadPool::globalInstance()->waitForDone();
    benchmark::Shutdown();
    return 0;
}
