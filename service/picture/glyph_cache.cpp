#include "service/picture/glyph_cache.h"

#include <cmath>
#include <mutex>
#include <unordered_map>

#include <ft2build.h>
#include FT_OUTLINE_H

#include "service/picture/colour_strike.h"
#include "service/picture/design_faces.h"
#include "service/picture/freetype_faces.h"
#include "service/picture/sprite_memory.h"

namespace {

// For all threads: a few thousand ideographs at the name sizes.
constexpr std::size_t kCacheBudgetBytes = 32u * 1024 * 1024;

// What the sprites of one generation may take. The chunks that hold their
// pixels are filled to at least 31/32 (a chunk's unused tail is less than its
// largest sprite), and two of them may be part-filled: the one being filled
// and the one the generations share. So the chunks stay within the budget.
constexpr std::size_t kGenerationBytes = (kCacheBudgetBytes - 2 * SpriteMemory::kChunkBytes) / 2 / 32 * 31;

// A light face made bold: its outlines grown by this much of the type size, in
// width and in height.
constexpr double kEmboldening = 0.035;

enum class SpriteKind : std::uint8_t { kOutline, kColour, kStrike };

struct SpriteKey {
    std::uint64_t face = 0;
    std::uint32_t glyph = 0;
    std::int32_t pixelSize = 0;
    std::uint8_t quarterX = 0;
    std::uint8_t quarterY = 0;
    SpriteKind kind = SpriteKind::kOutline;
    bool operator==(const SpriteKey&) const = default;
};

struct SpriteKeyHash {
    std::size_t operator()(const SpriteKey& key) const
    {
        std::uint64_t hash = key.face;
        hash = (hash ^ key.glyph) * 0x9E3779B97F4A7C15ULL;
        const std::uint64_t rest = static_cast<std::uint64_t>(key.pixelSize) << 24 | key.quarterX << 16 |
                                   key.quarterY << 8 | static_cast<std::uint64_t>(key.kind);
        hash = (hash ^ rest) * 0x9E3779B97F4A7C15ULL;
        return static_cast<std::size_t>(hash ^ hash >> 29);
    }
};

using SpriteMap = std::unordered_map<SpriteKey, GlyphSprite, SpriteKeyHash>;

std::size_t PixelBytes(const GlyphSprite& sprite)
{
    return sprite.image.isNull() ? 0 : static_cast<std::size_t>(sprite.image.sizeInBytes());
}

// The part of PixelBytes that lies in the sprite memory's chunks, which are
// counted whole instead.
std::size_t ChunkPixelBytes(const SpriteMemory& memory, const GlyphSprite& sprite)
{
    return memory.Holds(sprite.image) ? PixelBytes(sprite) : 0;
}

// What one kept sprite costs: its pixels, the image's own header, the map's node.
std::size_t SpriteBytes(const GlyphSprite& sprite)
{
    constexpr std::size_t kImageHeader = 192;  // QImageData and its allocation
    constexpr std::size_t kNode = sizeof(SpriteMap::value_type) + 2 * sizeof(void*) + sizeof(std::size_t);
    return (sprite.image.isNull() ? 0 : PixelBytes(sprite) + kImageHeader) + kNode;
}

}  // namespace


// Two generations: a sprite used again moves to the young one; when the young
// one fills its half of the budget, the old one, holding only sprites unused
// since, goes. Near to least-recently-used, at the cost of a map swap now and
// then.
// A sprite that moves is copied into new memory, so that the chunks the old
// generation filled empty when it goes.
//
// One cache serves every drawing thread, so its bound holds whatever the number
// of threads, and a glyph one thread drew serves all. The lock is held only to
// look up and to keep: rasterising happens outside it, and should two threads
// make the same sprite at once, the first one kept wins (both are the same).
class GlyphGenerations {
public:
    explicit GlyphGenerations(SpriteMemory& memory) : memory_(memory) {}

    template <typename Make>
    GlyphSprite Find(const SpriteKey& key, Make make)
    {
        {
            const std::lock_guard lock(mutex_);
            if (const GlyphSprite* found = FindLocked(key)) return *found;
        }
        GlyphSprite sprite = make();
        if (sprite.failed) return sprite;  // tried again next time, never kept
        const std::lock_guard lock(mutex_);
        if (const GlyphSprite* found = FindLocked(key)) return *found;
        const std::size_t bytes = SpriteBytes(sprite);
        return Keep(young_.emplace(key, std::move(sprite)).first, bytes);
    }

    // The sprites' pixels counted by the chunks that hold them, and the rest by
    // sprite. Only the tests ask, so it is counted afresh.
    std::size_t Bytes()
    {
        const std::lock_guard lock(mutex_);
        std::size_t bytes = memory_.MappedBytes() + BucketBytes();
        for (const SpriteMap* generation : {&young_, &old_}) {
            for (const auto& [key, sprite] : *generation) bytes += SpriteBytes(sprite) - ChunkPixelBytes(memory_, sprite);
        }
        return bytes;
    }

private:
    const GlyphSprite* FindLocked(const SpriteKey& key)
    {
        if (auto found = young_.find(key); found != young_.end()) return &found->second;
        if (auto found = old_.find(key); found != old_.end()) {
            GlyphSprite& sprite = found->second;
            const std::size_t bytes = SpriteBytes(sprite);
            oldBytes_ -= bytes;
            if (ChunkPixelBytes(memory_, sprite) != 0) {
                if (QImage moved = memory_.Copy(sprite.image); !moved.isNull()) sprite.image = std::move(moved);
            }
            return &Keep(young_.insert(old_.extract(found)).position, bytes);
        }
        return nullptr;
    }

    const GlyphSprite& Keep(SpriteMap::iterator kept, std::size_t bytes)
    {
        youngBytes_ += bytes;
        const GlyphSprite& sprite = kept->second;  // nodes stay where they are when maps are swapped
        if (youngBytes_ + BucketBytes() > kGenerationBytes) {
            old_.swap(young_);
            young_.clear();
            oldBytes_ = youngBytes_;
            youngBytes_ = 0;
        }
        return sprite;
    }

    std::size_t BucketBytes() const { return (young_.bucket_count() + old_.bucket_count()) * sizeof(void*); }

    SpriteMemory& memory_;
    std::mutex mutex_;
    SpriteMap young_;
    SpriteMap old_;
    std::size_t youngBytes_ = 0;
    std::size_t oldBytes_ = 0;
};

namespace {

GlyphSprite Failed()
{
    GlyphSprite sprite;
    sprite.failed = true;
    return sprite;
}

// FreeType could not give the glyph. Short of memory it does not always say
// so (a CFF glyph whose charstring could not be read says "invalid file
// format"), and the designs' faces are whole, so every error counts as a
// failure: never kept, tried again next time.
GlyphSprite FromFreeTypeError(FT_Error)
{
    return Failed();
}

GlyphSprite FromCoverage(SpriteMemory& memory, const FT_Bitmap& bitmap, int left, int top)
{
    GlyphSprite sprite;
    if (bitmap.width == 0 || bitmap.rows == 0 || bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return sprite;
    // FreeType's rows, seen as an image without copying them, copied once into the cache's memory.
    const QImage coverage(bitmap.buffer, static_cast<int>(bitmap.width), static_cast<int>(bitmap.rows), bitmap.pitch,
                          QImage::Format_Alpha8);
    sprite.image = memory.Copy(coverage);
    if (sprite.image.isNull()) return Failed();
    sprite.offset = QPoint(left, -top);
    return sprite;
}

GlyphSprite RasteriseOutline(SpriteMemory& memory, FreeTypeFaces& faces, const PictureFace& face, std::uint32_t glyph,
                             int pixelSize, const QuantisedPen& pen)
{
    FT_Face ft = faces.Open(face);
    // The face is one of the designs' own, which opened when the service
    // started: now it could not, so memory ran out.
    if (ft == nullptr) return Failed();
    if (ft->size->metrics.x_ppem != pixelSize || ft->size->metrics.y_ppem != pixelSize) {
        if (const FT_Error error = FT_Set_Pixel_Sizes(ft, 0, static_cast<FT_UInt>(pixelSize)); error != 0) {
            return FromFreeTypeError(error);
        }
    }
    // Unhinted, as the layout is: glyphs keep the shapes and places their design gives them.
    if (const FT_Error error = FT_Load_Glyph(ft, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP); error != 0) {
        return FromFreeTypeError(error);
    }
    FT_GlyphSlot slot = ft->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return {};
    if (face.lighterThanBold) FT_Outline_Embolden(&slot->outline, std::lround(pixelSize * kEmboldening * 64));
    // The quarter pixel is in 26.6 fixed point, y upwards.
    FT_Outline_Translate(&slot->outline, pen.quarterX * 16, -pen.quarterY * 16);
    if (const FT_Error error = FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL); error != 0) {
        return FromFreeTypeError(error);
    }
    return FromCoverage(memory, slot->bitmap, slot->bitmap_left, slot->bitmap_top);
}

// The strike's picture as decoded, in memory of its own: its pixels are the
// reader's only until its next read. On the heap rather than in the sprites'
// chunks, whose fill the small sprites' sizes bound. An empty picture when the
// face has none for the glyph.
GlyphSprite DecodeStrike(ColourStrikeReader& strikes, const PictureFace& face, std::uint32_t glyph)
{
    const std::optional<ColourStrike> strike = strikes.Read(face, glyph);
    if (!strike) return {};
    GlyphSprite decoded;
    decoded.image = strike->image.copy();
    if (decoded.image.isNull()) return Failed();
    decoded.offset = QPoint(strike->left, -strike->top);
    decoded.strikePpem = strike->ppem;
    return decoded;
}

GlyphSprite ScaleStrike(SpriteMemory& memory, const GlyphSprite& strike, int pixelSize)
{
    if (strike.failed) return Failed();
    if (strike.image.isNull()) return {};
    const double scale = static_cast<double>(pixelSize) / strike.strikePpem;
    const int width = std::max(1, static_cast<int>(std::lround(strike.image.width() * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(strike.image.height() * scale)));
    GlyphSprite sprite;
    // Scaled into a picture of the heap's that goes again at once, so the next
    // glyph is scaled into the same memory. (At the strike's own size, the
    // strike is copied itself.) A null picture on the way means memory ran out.
    const QImage scaled = width == strike.image.width() && height == strike.image.height()
                              ? strike.image
                              : strike.image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull()) return Failed();
    sprite.image = memory.Copy(scaled);
    if (sprite.image.isNull()) return Failed();
    sprite.offset = QPoint(static_cast<int>(std::lround(strike.offset.x() * scale)),
                           static_cast<int>(std::lround(strike.offset.y() * scale)));
    return sprite;
}

}  // namespace

QuantisedPen QuantisePen(QPointF pen)
{
    const auto split = [](qreal value, int& whole, int& quarter) {
        const long long quarters = std::llround(value * 4);
        const long long wholes = quarters >= 0 ? quarters / 4 : -((-quarters + 3) / 4);
        whole = static_cast<int>(wholes);
        quarter = static_cast<int>(quarters - wholes * 4);
    };
    QuantisedPen quantised;
    int x = 0;
    int y = 0;
    split(pen.x(), x, quantised.quarterX);
    split(pen.y(), y, quantised.quarterY);
    quantised.whole = QPoint(x, y);
    return quantised;
}

// Two empty chunks are kept for the sprites to come; the rest of what a
// generation leaves is unmapped, so that the memory the service holds stays
// near what its sprites take (more kept chunks cost resident memory under load
// and gained no speed).
GlyphCache::GlyphCache()
    : memory_(std::make_unique<SpriteMemory>(2 * SpriteMemory::kChunkBytes)),
      cache_(std::make_unique<GlyphGenerations>(*memory_))
{
}

// The sprites go before the memory that holds them.
GlyphCache::~GlyphCache()
{
    cache_.reset();
}

GlyphSprite GlyphCache::Outline(const PictureFace& face, std::uint32_t glyph, int pixelSize, const QuantisedPen& pen,
                                FreeTypeFaces& faces)
{
    const SpriteKey key{face.id, glyph, pixelSize, static_cast<std::uint8_t>(pen.quarterX),
                        static_cast<std::uint8_t>(pen.quarterY), SpriteKind::kOutline};
    return cache_->Find(key, [&] { return RasteriseOutline(*memory_, faces, face, glyph, pixelSize, pen); });
}

GlyphSprite GlyphCache::Colour(const PictureFace& face, std::uint32_t glyph, int pixelSize, ColourStrikeReader& strikes)
{
    const SpriteKey key{face.id, glyph, pixelSize, 0, 0, SpriteKind::kColour};
    return cache_->Find(key, [&] {
        const SpriteKey strikeKey{face.id, glyph, 0, 0, 0, SpriteKind::kStrike};
        const GlyphSprite strike = cache_->Find(strikeKey, [&] { return DecodeStrike(strikes, face, glyph); });
        return ScaleStrike(*memory_, strike, pixelSize);
    });
}

std::size_t GlyphCache::Bytes() const
{
    return cache_->Bytes();
}
