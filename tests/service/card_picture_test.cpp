// Cards for link previews: the whole picture, name and sentence included, on a
// 1200x630 canvas that the design's backdrop fills.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "jpeg_decode.h"
#include "service/designs/design_folder.h"
#include "service/picture/card_layout.h"
#include "tests/service/test_renderer.h"

namespace {

// Pixels of `image` in `area` within a few steps of `colour`.
int PixelsNear(const QImage& image, const QRect& area, const QColor& colour)
{
    int near = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <= 12) {
                ++near;
            }
        }
    }
    return near;
}

// A design's card canvas as its folder holds it.
QImage CardArt(int id)
{
    for (const LoadedDesign& design : ReadDesigns(BIAOBAI_DESIGNS_DIR).designs) {
        if (design.description.id != id) continue;
        const DesignPixels art = ReadCardArt(design).art;
        return QImage(reinterpret_cast<const uchar*>(art.pixels.data()), art.width, art.height, art.width * 4,
                      QImage::Format_RGB32)
            .copy();
    }
    return {};
}

TEST(DrawCard, Gives1200By630WithTheNameInItsPlaceForEveryDesign)
{
    std::set<ByteSet> cards;
    for (int id = 1; id <= 4; ++id) {
        SCOPED_TRACE(id);
        for (const char* name : {"", "张三", "李雷 & 韩梅梅"}) {
            const ByteSet jpeg = TestRenderer().Render(PictureRequest{id, name, 1, true});
            const DecodedJpeg decoded = DecodeJpeg(jpeg);
            ASSERT_TRUE(decoded.ok) << name;
            EXPECT_EQ(decoded.width, 1200);
            EXPECT_EQ(decoded.height, 630);
            EXPECT_EQ(decoded.components, 3);
            cards.insert(jpeg);
            // For a person to look at.
            if (std::string(name) == "李雷 & 韩梅梅") {
                std::ofstream("card-design" + std::to_string(id) + ".jpg", std::ios::binary)
                    .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
            }
        }
        // The name is drawn in the name's colour where the design puts its text;
        // the bare backdrop has little of that colour there.
        const GreetingDesign& design = TestRenderer().Design(id);
        const QRect textBox = CardAreaOf(design.textBox).toAlignedRect();
        const QImage bare = ShrinkToCard(CardArt(id));
        const QImage named = TestRenderer().Paint(PictureRequest{id, "张三", 1, true});
        ASSERT_EQ(named.size(), QSize(1200, 630));
        EXPECT_GT(PixelsNear(named, textBox, design.nameColor), PixelsNear(bare, textBox, design.nameColor) + 2000);
    }
    EXPECT_EQ(cards.size(), 12u);
}

// The card is the scale-2 picture shrunk, on a taller canvas: the text lies
// where the picture has it, and is as large.
TEST(DrawCard, HoldsTheWholePictureAtTheCardsWidth)
{
    for (int id = 1; id <= 4; ++id) {
        SCOPED_TRACE(id);
        const PictureRequest picture{id, "李雷 & 韩梅梅", 2};
        const QImage card = TestRenderer().Paint(PictureRequest{id, picture.name, 1, true});
        const QImage shrunk = TestRenderer()
                                  .Paint(picture)
                                  .scaled(kCardWidth, qRound(kCardWidth * 288.0 / 752), Qt::IgnoreAspectRatio,
                                          Qt::SmoothTransformation)
                                  .convertToFormat(QImage::Format_RGB32);
        const QColor colour = TestRenderer().Design(id).nameColor;
        const QRect onCard = CardAreaOf(TestRenderer().Design(id).textBox).toAlignedRect();
        const QRect onPicture = onCard.translated(0, -qRound(CardAreaOf(kPictureArea).top()));
        const int inCard = PixelsNear(card, onCard, colour);
        const int inPicture = PixelsNear(shrunk, onPicture, colour);
        EXPECT_NEAR(inCard, inPicture, inPicture / 20 + 50);
    }
}

// A design without card art: its art in the middle of the canvas, mirrored
// at its top edge into the band above and at its bottom edge into the band below.
TEST(DrawCard, MirrorsTheArtIntoTheBandsForADesignWithoutCardArt)
{
    QImage art(kCardCanvasWidth, kPictureHeight * kCardCanvasScale, QImage::Format_RGB32);
    for (int y = 0; y < art.height(); ++y) {
        for (int x = 0; x < art.width(); ++x) art.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    }
    const QImage canvas = MirroredCardBackdrop(art);
    ASSERT_EQ(canvas.size(), QSize(kCardCanvasWidth, kCardCanvasHeight));
    EXPECT_EQ(canvas.copy(0, kCardPictureTop, art.width(), art.height()), art);
    const auto rowOf = [](const QImage& image, int y) { return image.copy(0, y, image.width(), 1); };
    const int bottom = kCardPictureTop + art.height();  // the first row below the art
    for (int step = 0; step < kCardPictureTop; step += 13) {
        SCOPED_TRACE(step);
        EXPECT_EQ(rowOf(canvas, kCardPictureTop - 1 - step), rowOf(art, step));
        EXPECT_EQ(rowOf(canvas, bottom + step), rowOf(art, art.height() - 1 - step));
    }
    EXPECT_EQ(rowOf(canvas, 0), rowOf(art, kCardPictureTop - 1));
    EXPECT_EQ(rowOf(canvas, kCardCanvasHeight - 1), rowOf(art, art.height() - (kCardCanvasHeight - bottom)));
}

}  // namespace
