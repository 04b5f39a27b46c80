#include "service/picture/glyph_cache.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTransform>

#include "service/picture/colour_glyph.h"
#include "service/picture/face_coverage.h"

namespace {

// Per thread: a few thousand ideographs at the name sizes.
constexpr std::size_t kCacheBudgetBytes = 24u * 1024 * 1024;

std::uint64_t Fnv1a(std::uint64_t hash, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001B3ULL;
    }
    return hash;
}

enum class SpriteKind : std::uint8_t {
    kOutline,        // from the face's own path at the size
    kScaledOutline,  // from a path scaled from another size
    kColour,
};

struct SpriteKey {
    std::uint64_t face = 0;
    quint32 glyph = 0;
    std::int64_t pixelSize64 = 0;  // in 1/64 pixel
    std::uint8_t quarterX = 0;
    std::uint8_t quarterY = 0;
    bool embolden = false;
    SpriteKind kind = SpriteKind::kOutline;
    bool operator==(const SpriteKey&) const = default;
};

struct SpriteKeyHash {
    std::size_t operator()(const SpriteKey& key) const
    {
        std::uint64_t hash = 0xCBF29CE484222325ULL;
        hash = Fnv1a(hash, &key.face, sizeof key.face);
        hash = Fnv1a(hash, &key.glyph, sizeof key.glyph);
        hash = Fnv1a(hash, &key.pixelSize64, sizeof key.pixelSize64);
        const std::uint8_t rest[4] = {key.quarterX, key.quarterY, key.embolden, static_cast<std::uint8_t>(key.kind)};
        return static_cast<std::size_t>(Fnv1a(hash, rest, sizeof rest));
    }
};

struct DecodedKey {
    std::uint64_t face = 0;
    quint32 glyph = 0;
    bool operator==(const DecodedKey&) const = default;
};

struct DecodedKeyHash {
    std::size_t operator()(const DecodedKey& key) const
    {
        return static_cast<std::size_t>(Fnv1a(Fnv1a(0xCBF29CE484222325ULL, &key.face, sizeof key.face), &key.glyph,
                                              sizeof key.glyph));
    }
};

std::size_t ImageBytes(const QImage& image)
{
    return static_cast<std::size_t>(image.sizeInBytes()) + 64;
}

struct ThreadCache {
    std::unordered_map<SpriteKey, GlyphSprite, SpriteKeyHash> sprites;
    // Colour bitmaps as decoded from the face, before scaling; null for none.
    std::unordered_map<DecodedKey, std::optional<ColourGlyph>, DecodedKeyHash> decoded;
    std::size_t bytes = 0;

    void MakeRoom(std::size_t more)
    {
        if (bytes + more <= kCacheBudgetBytes) return;
        sprites.clear();
        decoded.clear();
        bytes = 0;
    }
};

ThreadCache& Cache()
{
    thread_local ThreadCache cache;
    return cache;
}

std::int64_t In64ths(qreal pixels)
{
    return std::llround(pixels * 64);
}

// A light face made bold: its outlines grown all round by a stroke this wide.
qreal EmboldeningWidth(qreal pixelSize)
{
    return pixelSize * 0.035;
}

GlyphSprite RasteriseOutline(const QPainterPath& outline, qreal pixelSize, bool embolden, const QPointF& subPixel)
{
    // Added to an empty path, the outline is filled odd-even, as all text was
    // when a line was filled as one path.
    QPainterPath path;
    path.addPath(outline);
    GlyphSprite sprite;
    if (path.isEmpty()) return sprite;
    const qreal widening = embolden ? EmboldeningWidth(pixelSize) : 0;
    const QRectF bounds = path.boundingRect().adjusted(-widening, -widening, widening, widening).translated(subPixel);
    const int left = static_cast<int>(std::floor(bounds.left())) - 1;
    const int top = static_cast<int>(std::floor(bounds.top())) - 1;
    const int right = static_cast<int>(std::ceil(bounds.right())) + 1;
    const int bottom = static_cast<int>(std::ceil(bounds.bottom())) + 1;
    sprite.image = QImage(right - left, bottom - top, QImage::Format_Alpha8);
    sprite.image.fill(0);
    sprite.offset = QPoint(left, top);
    QPainter painter(&sprite.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(subPixel.x() - left, subPixel.y() - top);
    painter.fillPath(path, Qt::white);
    // The stroke laid over the fill gives the union of the two: far cheaper than
    // uniting the paths first, which costs milliseconds for an ideograph.
    if (embolden) painter.strokePath(path, QPen(Qt::white, widening, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    return sprite;
}

GlyphSprite ScaleColourGlyph(const ColourGlyph& glyph, qreal pixelSize, const QPointF& subPixel)
{
    const qreal scale = pixelSize / glyph.pixelsPerEm;
    const QRectF target(subPixel + glyph.topLeft * scale, QSizeF(glyph.image.size()) * scale);
    const int left = static_cast<int>(std::floor(target.left()));
    const int top = static_cast<int>(std::floor(target.top()));
    const int right = static_cast<int>(std::ceil(target.right()));
    const int bottom = static_cast<int>(std::ceil(target.bottom()));
    GlyphSprite sprite;
    if (right <= left || bottom <= top) return sprite;
    sprite.image = QImage(right - left, bottom - top, QImage::Format_ARGB32_Premultiplied);
    sprite.image.fill(Qt::transparent);
    sprite.offset = QPoint(left, top);
    QPainter painter(&sprite.image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target.translated(-left, -top), glyph.image);
    return sprite;
}

QPointF SubPixel(const QuantisedPen& pen)
{
    return QPointF(pen.quarterX / 4.0, pen.quarterY / 4.0);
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

std::uint64_t FaceIdentity(const QRawFont& font)
{
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (const char* table : {"head", "OS/2", "maxp", "hhea"}) {
        const QByteArray bytes = font.fontTable(table);
        hash = Fnv1a(hash, bytes.constData(), static_cast<std::size_t>(bytes.size()));
        hash = Fnv1a(hash, "|", 1);
    }
    return hash;
}

bool IsColourFace(const QRawFont& face)
{
    return !face.fontTable("CBLC").isEmpty();
}

bool IsLighterThanBold(const QRawFont& rawFont, const QFont& font)
{
    if (font.weight() < QFont::DemiBold) return false;
    const QByteArray os2 = rawFont.fontTable("OS/2");
    if (os2.size() < 6) return false;
    const int weightClass = static_cast<unsigned char>(os2[4]) << 8 | static_cast<unsigned char>(os2[5]);
    return weightClass < 600;
}

namespace {

SpriteKey KeyOf(std::uint64_t faceId, quint32 glyph, qreal pixelSize, const QuantisedPen& pen, bool embolden,
                SpriteKind kind)
{
    return SpriteKey{faceId,
                     glyph,
                     In64ths(pixelSize),
                     static_cast<std::uint8_t>(pen.quarterX),
                     static_cast<std::uint8_t>(pen.quarterY),
                     embolden,
                     kind};
}

// The sprite kept for `key`, or the one `rasterise` makes, kept from then on.
template <typename Rasterise>
GlyphSprite Kept(const SpriteKey& key, Rasterise rasterise)
{
    ThreadCache& cache = Cache();
    if (auto found = cache.sprites.find(key); found != cache.sprites.end()) return found->second;
    GlyphSprite sprite = rasterise();
    cache.MakeRoom(ImageBytes(sprite.image));
    cache.bytes += ImageBytes(sprite.image);
    cache.sprites.emplace(key, sprite);
    return sprite;
}

}  // namespace

GlyphSprite OutlineGlyph(const QRawFont& font, std::uint64_t faceId, quint32 glyph, bool embolden,
                         const QuantisedPen& pen)
{
    return Kept(KeyOf(faceId, glyph, font.pixelSize(), pen, embolden, SpriteKind::kOutline), [&] {
        return RasteriseOutline(font.pathForGlyph(glyph), font.pixelSize(), embolden, SubPixel(pen));
    });
}

GlyphSprite ScaledOutlineGlyph(std::uint64_t faceId, quint32 glyph, const QPainterPath& emPath, qreal pixelSize,
                               bool embolden, const QuantisedPen& pen)
{
    return Kept(KeyOf(faceId, glyph, pixelSize, pen, embolden, SpriteKind::kScaledOutline), [&] {
        const QPainterPath outline = QTransform::fromScale(pixelSize, pixelSize).map(emPath);
        return RasteriseOutline(outline, pixelSize, embolden, SubPixel(pen));
    });
}

GlyphSprite ColourGlyphSprite(const PictureFace& face, quint32 glyph, qreal pixelSize, const QuantisedPen& pen)
{
    const std::uint64_t faceId = Fnv1a(Fnv1a(0xCBF29CE484222325ULL, face.file.data(), face.file.size()), &face.index,
                                       sizeof face.index);
    return Kept(KeyOf(faceId, glyph, pixelSize, pen, false, SpriteKind::kColour), [&] {
        ThreadCache& cache = Cache();
        const DecodedKey decodedKey{faceId, glyph};
        auto decoded = cache.decoded.find(decodedKey);
        if (decoded == cache.decoded.end()) {
            std::optional<ColourGlyph> loaded = LoadColourGlyph(face.file, face.index, glyph);
            const std::size_t bytes = loaded ? ImageBytes(loaded->image) : 64;
            cache.MakeRoom(bytes);
            cache.bytes += bytes;
            decoded = cache.decoded.emplace(decodedKey, std::move(loaded)).first;
        }
        // Once scaled, the decoded bitmap may go when the cache next makes room.
        return decoded->second ? ScaleColourGlyph(*decoded->second, pixelSize, SubPixel(pen)) : GlyphSprite{};
    });
}

std::size_t GlyphCacheBytes()
{
    return Cache().bytes;
}
