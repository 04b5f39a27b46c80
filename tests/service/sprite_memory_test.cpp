#include "service/picture/sprite_memory.h"

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr std::size_t kChunk = SpriteMemory::kChunkBytes;

// Every byte of the image, row padding aside, set from `seed`.
void Fill(QImage& image, std::uint32_t seed)
{
    const auto rowBytes = static_cast<int>(image.width() * image.depth() / 8);
    for (int y = 0; y < image.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < rowBytes; ++x) line[x] = static_cast<uchar>((seed * 131 + static_cast<unsigned>(y * 7 + x)) % 251);
    }
}

bool Holds(const QImage& image, std::uint32_t seed)
{
    QImage expected(image.width(), image.height(), image.format());
    Fill(expected, seed);
    const auto rowBytes = static_cast<std::size_t>(image.width() * image.depth() / 8);
    for (int y = 0; y < image.height(); ++y) {
        if (std::memcmp(image.constScanLine(y), expected.constScanLine(y), rowBytes) != 0) return false;
    }
    return true;
}

// Rounds of emoji-sized images, each round's written whole before any is read
// and then all dropped: no image overlaps another, and the chunks the first
// round mapped serve every round after it, whichever thread lets go of them.
TEST(SpriteMemory, ImagesDoNotOverlapAndTheirChunksServeAgain)
{
    SpriteMemory memory(16 * kChunk);
    std::size_t mappedAfterFirstRound = 0;
    for (std::uint32_t round = 0; round < 30; ++round) {
        std::vector<QImage> images;
        for (std::uint32_t i = 0; i < 400; ++i) {
            images.push_back(memory.Make(60 + static_cast<int>(i % 5), 60, QImage::Format_ARGB32_Premultiplied));
            ASSERT_FALSE(images.back().isNull());
            Fill(images.back(), round * 1000 + i);
        }
        for (std::uint32_t i = 0; i < images.size(); ++i) ASSERT_TRUE(Holds(images[i], round * 1000 + i)) << i;
        if (round % 2 == 1) {
            std::thread([dropped = std::move(images)] {}).join();
        } else {
            images.clear();
        }
        if (round == 0) mappedAfterFirstRound = memory.MappedBytes();
        EXPECT_LE(memory.MappedBytes(), mappedAfterFirstRound + kChunk) << "round " << round;
    }
    EXPECT_LE(mappedAfterFirstRound, 4 * kChunk);
}

// A copy held elsewhere keeps its pixels while its chunk's other images go
// and new ones are made.
TEST(SpriteMemory, AnImageHeldKeepsItsPixels)
{
    SpriteMemory memory(0);
    QImage held;
    {
        QImage first = memory.Make(37, 41, QImage::Format_Alpha8);
        Fill(first, 7);
        held = first;
    }
    for (std::uint32_t i = 0; i < 1000; ++i) {
        QImage other = memory.Make(64, 64, QImage::Format_ARGB32_Premultiplied);
        Fill(other, i);
    }
    EXPECT_TRUE(Holds(held, 7));
    // With no empty chunks to keep, only the chunks in use stay mapped.
    EXPECT_LE(memory.MappedBytes(), 2 * kChunk);
}

// Copies are the same pixels with padding zeroed, in chunks up to the largest
// size and on the heap beyond it.
TEST(SpriteMemory, CopiesKeepPixelsAndBigImagesGoToTheHeap)
{
    SpriteMemory memory(4 * kChunk);
    for (const QSize size : {QSize(1, 1), QSize(33, 17), QSize(128, 128), QSize(129, 128)}) {
        for (const QImage::Format format : {QImage::Format_Alpha8, QImage::Format_ARGB32_Premultiplied}) {
            QImage source(size, format);
            source.fill(0);
            Fill(source, static_cast<std::uint32_t>(size.width()));
            const std::size_t mappedBefore = memory.MappedBytes();
            const QImage copy = memory.Copy(source);
            EXPECT_EQ(copy, source) << size.width() << " " << format;
            EXPECT_EQ(copy.bytesPerLine(), source.bytesPerLine());
            for (int y = 0; y < copy.height(); ++y) {
                const uchar* line = copy.constScanLine(y);
                for (auto x = static_cast<qsizetype>(copy.width() * copy.depth() / 8); x < copy.bytesPerLine(); ++x) {
                    ASSERT_EQ(line[x], 0);
                }
            }
            const bool inChunk = SpriteMemory::InChunk(static_cast<std::size_t>(source.sizeInBytes()));
            EXPECT_EQ(inChunk, !(size.width() == 129 && format == QImage::Format_ARGB32_Premultiplied));
            if (!inChunk) {
                EXPECT_EQ(memory.MappedBytes(), mappedBefore);
            }
        }
    }
    EXPECT_TRUE(memory.Make(0, 5, QImage::Format_Alpha8).isNull());
}

}  // namespace
