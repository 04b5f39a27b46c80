#include "service/picture/sprite_memory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>

struct SpriteMemory::Chunk {
    SpriteMemory* owner = nullptr;
    std::byte* base = nullptr;
    std::size_t used = 0;    // bytes handed out, from the start
    std::size_t images = 0;  // images in it not yet given back
};

namespace {

// Images start on cache lines of their own.
constexpr std::size_t kAlignment = 64;

// A region of kChunkBytes aligned to its size, as a huge page must be: twice
// that mapped, and the ends around the aligned middle unmapped again.
std::byte* MapAlignedChunk()
{
    constexpr std::size_t size = SpriteMemory::kChunkBytes;
    void* mapped = mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    auto* raw = static_cast<std::byte*>(mapped);
    const auto address = reinterpret_cast<std::uintptr_t>(raw);
    std::byte* aligned = raw + ((size - address % size) % size);
    if (aligned > raw) munmap(raw, static_cast<std::size_t>(aligned - raw));
    munmap(aligned + size, static_cast<std::size_t>(raw + 2 * size - (aligned + size)));
    // Only a wish: without transparent huge pages the chunk has small ones.
    madvise(aligned, size, MADV_HUGEPAGE);
    return aligned;
}

}  // namespace

SpriteMemory::SpriteMemory(std::size_t keptFreeBytes) : keptFreeBytes_(keptFreeBytes) {}

SpriteMemory::~SpriteMemory()
{
    // Images must not outlive their memory; what is left empty is unmapped.
    for (Chunk* chunk : empty_) {
        munmap(chunk->base, kChunkBytes);
        delete chunk;
    }
    if (current_ != nullptr && current_->images == 0) {
        munmap(current_->base, kChunkBytes);
        delete current_;
    }
}

QImage SpriteMemory::Make(int width, int height, QImage::Format format)
{
    if (width <= 0 || height <= 0) return {};
    // The stride QImage gives its own images: whole 32-bit words.
    const qsizetype depth = QImage::toPixelFormat(format).bitsPerPixel();
    const qsizetype bytesPerLine = ((qsizetype{width} * depth + 31) >> 5) << 2;
    const std::size_t bytes = static_cast<std::size_t>(bytesPerLine) * static_cast<std::size_t>(height);
    if (!InChunk(bytes)) return QImage(width, height, format);
    const std::size_t room = (bytes + kAlignment - 1) / kAlignment * kAlignment;

    Chunk* chunk = nullptr;
    std::byte* pixels = nullptr;
    {
        const std::lock_guard lock(mutex_);
        if (current_ == nullptr || current_->used + room > kChunkBytes) {
            if (Chunk* fresh = FreshChunk(); fresh != nullptr) {
                if (current_ != nullptr) Retire(current_);
                current_ = fresh;
            }
        }
        if (current_ != nullptr && current_->used + room <= kChunkBytes) {
            chunk = current_;
            pixels = chunk->base + chunk->used;
            chunk->used += room;
            ++chunk->images;
        }
    }
    // No chunk to be had (the kernel refused a mapping): the heap serves, so
    // that a glyph is never lost for want of a chunk.
    if (chunk == nullptr) return QImage(width, height, format);
    return QImage(reinterpret_cast<uchar*>(pixels), width, height, bytesPerLine, format, &SpriteMemory::Release,
                  chunk);
}

QImage SpriteMemory::Copy(const QImage& image)
{
    QImage copy = Make(image.width(), image.height(), image.format());
    if (copy.isNull()) return copy;
    const auto rowBytes = static_cast<std::size_t>(copy.bytesPerLine());
    // The pixels alone: a row's padding is zeroed, not copied.
    const auto usedBytes = (static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.depth()) + 7) / 8;
    for (int row = 0; row < image.height(); ++row) {
        uchar* line = copy.scanLine(row);
        std::memcpy(line, image.constScanLine(row), usedBytes);
        std::memset(line + usedBytes, 0, rowBytes - usedBytes);
    }
    return copy;
}

bool SpriteMemory::Holds(const QImage& image) const
{
    if (image.isNull()) return false;
    // Chunks are aligned to their size, so the start of the one holding the
    // pixels is the pixels' address rounded down.
    const auto address = reinterpret_cast<std::uintptr_t>(image.constBits());
    const auto* base = reinterpret_cast<const std::byte*>(address - address % kChunkBytes);
    const std::lock_guard lock(mutex_);
    return std::find(bases_.begin(), bases_.end(), base) != bases_.end();
}

std::size_t SpriteMemory::MappedBytes() const
{
    const std::lock_guard lock(mutex_);
    return bases_.size() * kChunkBytes;
}

void SpriteMemory::Release(void* chunk)
{
    auto* owned = static_cast<Chunk*>(chunk);
    owned->owner->Drop(owned);
}

void SpriteMemory::Drop(Chunk* chunk)
{
    const std::lock_guard lock(mutex_);
    --chunk->images;
    if (chunk != current_) Retire(chunk);
}

// The next chunk to fill: an empty one kept, or a new one. Called locked.
SpriteMemory::Chunk* SpriteMemory::FreshChunk()
{
    if (!empty_.empty()) {
        Chunk* chunk = empty_.back();
        empty_.pop_back();
        return chunk;
    }
    std::byte* base = MapAlignedChunk();
    if (base == nullptr) return nullptr;
    bases_.push_back(base);
    return new Chunk{this, base, 0, 0};
}

// A chunk no longer filled: kept for reuse or unmapped once its last image
// has gone. Called locked.
void SpriteMemory::Retire(Chunk* chunk)
{
    if (chunk->images != 0) return;
    chunk->used = 0;
    if ((empty_.size() + 1) * kChunkBytes <= keptFreeBytes_) {
        empty_.push_back(chunk);
        return;
    }
    munmap(chunk->base, kChunkBytes);
    std::erase(bases_, chunk->base);
    delete chunk;
}
