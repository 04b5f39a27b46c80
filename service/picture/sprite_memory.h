// Memory for the glyph cache's sprites.
//
// A new glyph's pixels written to memory fresh from the kernel cost a page
// fault a page, and on these machines a fault costs as much as the glyph's
// whole rasterising. Memory from malloc is fresh again and again: the service
// gives back what malloc holds free four times a second, and the cache frees
// its sprites a generation at a time. So sprites are laid one after another in
// chunks of 2 MiB, which are never given back while they hold a sprite, and a
// few of which are kept when empty, to be used again. A chunk asks for a huge
// page, so where the kernel allows, a new chunk costs one fault instead of 512.
//
// The cache drops sprites about in the order it made them, and copies a sprite
// it keeps on using into new memory, so a chunk empties about when the
// generation it was filled in goes.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include <QImage>

class SpriteMemory {
public:
    static constexpr std::size_t kChunkBytes = std::size_t{2} << 20;
    // Bigger images go to the heap, as any QImage does: they are rare, and a
    // chunk should not end in a large unused tail.
    static constexpr std::size_t kLargestInChunk = std::size_t{64} << 10;

    // Keeps at most `keptFreeBytes` of empty chunks for the images to come;
    // chunks that empty beyond that are unmapped.
    explicit SpriteMemory(std::size_t keptFreeBytes);
    ~SpriteMemory();
    SpriteMemory(const SpriteMemory&) = delete;
    SpriteMemory& operator=(const SpriteMemory&) = delete;

    // An image whose pixels are yet to be written, in a chunk when it is at
    // most kLargestInChunk bytes and a chunk is to be had, otherwise on the
    // heap; null when no memory is to be had at all, as a QImage is. Its room
    // is given back when its last copy goes, on whatever thread that happens;
    // copies are shallow, as QImage's always are.
    QImage Make(int width, int height, QImage::Format format);
    // The same pixels, in new memory of this kind; null as Make's.
    QImage Copy(const QImage& image);

    // Whether Make tries a chunk for an image of `bytes`.
    static bool InChunk(std::size_t bytes) { return bytes <= kLargestInChunk; }
    // Whether the image's pixels lie in one of the chunks (and are counted by
    // MappedBytes), rather than on the heap.
    bool Holds(const QImage& image) const;
    // The chunks mapped: those with images and the empty ones kept.
    std::size_t MappedBytes() const;

private:
    struct Chunk;
    static void Release(void* chunk);
    void Drop(Chunk* chunk);
    Chunk* FreshChunk();
    void Retire(Chunk* chunk);

    const std::size_t keptFreeBytes_;
    mutable std::mutex mutex_;
    Chunk* current_ = nullptr;
    std::vector<Chunk*> empty_;
    std::vector<const std::byte*> bases_;  // of every chunk mapped
};
