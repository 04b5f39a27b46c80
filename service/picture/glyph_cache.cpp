#include "service/picture/glyph_cache.h"

#include <cmath>
#include <optional>
#include <tuple>

#include <ft2build.h>
#include FT_OUTLINE_H

#include "service/cache/byte_cache.h"
#include "service/picture/colour_strike.h"
#include "service/picture/design_faces.h"
#include "service/picture/freetype_faces.h"
#include "service/picture/sprite_memory.h"

namespace {

// For all threads: a few thousand ideographs at the name sizes, and the
// decoded strikes of the emoji met lately.
constexpr std::size_t kCacheBudgetBytes = 32u * 1024 * 1024;

// The strikes' share: about thirty emoji (70 KB each), enough for an emoji
// that comes back at another scale or in the card a moment later.
constexpr std::size_t kStrikeBytes = 2u * 1024 * 1024;

// What the sprites of one generation may take. The chunks that hold their
// pixels are filled to at least 31/32 (a chunk's unused tail is less than its
// largest sprite), and two of them may be part-filled: the one being filled
// and the one the generations share. So the chunks stay within the budget.
constexpr std::size_t kGenerationBytes =
    (kCacheBudgetBytes - kStrikeBytes - 2 * SpriteMemory::kChunkBytes) / 2 / 32 * 31;

// A light face made bold: its outlines grown by this much of the type size, in
// width and in height.
constexpr double kEmboldening = 0.035;

struct SpriteKey {
    std::uint64_t face = 0;
    std::uint32_t glyph = 0;
    std::int32_t pixelSize = 0;
    std::uint8_t quarterX = 0;
    std::uint8_t quarterY = 0;
    bool colour = false;
    auto Fields() const { return std::tie(face, glyph, pixelSize, quarterX, quarterY, colour); }
};

struct StrikeKey {
    std::uint64_t face = 0;
    std::uint32_t glyph = 0;
    auto Fields() const { return std::tie(face, glyph); }
};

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

// What a kept sprite holds besides itself: its pixels and the image's header.
struct SpriteBytes {
    std::size_t operator()(const GlyphSprite& sprite) const
    {
        constexpr std::size_t kImageHeader = 192;  // QImageData and its allocation
        return sprite.image.isNull() ? 0 : PixelBytes(sprite) + kImageHeader;
    }
};

// A sprite used again out of the old generation is copied into new memory, so
// that the chunks the old generation filled empty when it goes.
struct CopyIntoNewMemory {
    SpriteMemory* memory;
    void operator()(GlyphSprite& sprite) const
    {
        if (ChunkPixelBytes(*memory, sprite) == 0) return;
        if (QImage moved = memory->Copy(sprite.image); !moved.isNull()) sprite.image = std::move(moved);
    }
};

// Whatever the cache holds, or `make()`, kept unless it failed. The lock is
// held only to look up and to keep: making happens outside it, and should two
// threads make the same value at once, the first one kept wins (both are the
// same).
template <typename Cache, typename Key, typename Make>
GlyphSprite FindOrMake(Cache& cache, const Key& key, Make make)
{
    if (std::optional<GlyphSprite> found = cache.Find(key)) return *std::move(found);
    GlyphSprite made = make();
    if (made.failed) return made;  // tried again next time, never kept
    return cache.Keep(key, std::move(made));
}

}  // namespace

// The sprites in two generations (TwoGenerations: near to least recently used
// with no list to reorder on a hit, and the sprites' chunks empty as
// generations go); the strikes, few and large on the heap, least recently used
// first out.
//
// One cache serves every drawing thread, so its bound holds whatever the number
// of threads, and a glyph one thread drew serves all.
struct GlyphCache::Caches {
    explicit Caches(SpriteMemory& memory)
        : sprites(2 * kGenerationBytes, cache::TwoGenerations<CopyIntoNewMemory>{{&memory}}), strikes(kStrikeBytes)
    {
    }
    cache::ByteCache<SpriteKey, GlyphSprite, SpriteBytes, cache::TwoGenerations<CopyIntoNewMemory>> sprites;
    cache::ByteCache<StrikeKey, GlyphSprite, SpriteBytes> strikes;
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

// The strike's picture as decoded, in memory of its own: the reader hands over
// the buffer it decoded into, which costs a 70 KB copy less than keeping a copy
// (measured in a full cache). On the heap rather than in the sprites' chunks,
// whose fill the small sprites' sizes bound. An empty picture when the face
// has none for the glyph.
GlyphSprite DecodeStrike(ColourStrikeReader& strikes, const PictureFace& face, std::uint32_t glyph)
{
    const std::optional<ColourStrike> strike = strikes.Read(face, glyph);
    if (!strike) return {};
    GlyphSprite decoded;
    decoded.image = strikes.Keep(*strike);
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
      caches_(std::make_unique<Caches>(*memory_))
{
}

// The sprites go before the memory that holds them.
GlyphCache::~GlyphCache()
{
    caches_.reset();
}

GlyphSprite GlyphCache::Outline(const PictureFace& face, std::uint32_t glyph, int pixelSize, const QuantisedPen& pen,
                                FreeTypeFaces& faces)
{
    const SpriteKey key{face.id, glyph, pixelSize, static_cast<std::uint8_t>(pen.quarterX),
                        static_cast<std::uint8_t>(pen.quarterY), false};
    return FindOrMake(caches_->sprites, key,
                      [&] { return RasteriseOutline(*memory_, faces, face, glyph, pixelSize, pen); });
}

GlyphSprite GlyphCache::Colour(const PictureFace& face, std::uint32_t glyph, int pixelSize, ColourStrikeReader& strikes)
{
    const SpriteKey key{face.id, glyph, pixelSize, 0, 0, true};
    return FindOrMake(caches_->sprites, key, [&] {
        const GlyphSprite strike =
            FindOrMake(caches_->strikes, StrikeKey{face.id, glyph}, [&] { return DecodeStrike(strikes, face, glyph); });
        return ScaleStrike(*memory_, strike, pixelSize);
    });
}

// The sprites' pixels counted by the chunks that hold them, and the rest by
// sprite. Only the tests ask, so it is counted afresh.
std::size_t GlyphCache::Bytes() const
{
    std::size_t inChunks = 0;
    caches_->sprites.ForEach(
        [&](const SpriteKey&, const GlyphSprite& sprite) { inChunks += ChunkPixelBytes(*memory_, sprite); });
    return caches_->sprites.Bytes() - inChunks + memory_->MappedBytes() + caches_->strikes.Bytes();
}
