#include "service/core/picture_store.h"

PictureStore::PictureStore(std::size_t cacheBytes, Draw draw, NameAsDrawn nameAsDrawn, GlyphKindOf glyphKindOf)
    : cache_(cacheBytes), draw_(std::move(draw)), nameAsDrawn_(std::move(nameAsDrawn)), glyphKindOf_(std::move(glyphKindOf))
{
}

PictureRequest PictureStore::AsDrawn(const PictureRequest& request) const
{
    if (!nameAsDrawn_) return request;
    return PictureRequest{request.templateId, nameAsDrawn_(request.name), request.scale};
}

std::shared_ptr<const Picture> PictureStore::Get(const PictureRequest& request)
{
    const PictureRequest drawn = AsDrawn(request);
    if (auto cached = Find(drawn)) return cached;
    return DrawAndKeep(drawn);
}

std::shared_ptr<const Picture> PictureStore::Find(const PictureRequest& drawn)
{
    auto cached = cache_.Find(drawn);
    if (cached) hits_.fetch_add(1, std::memory_order_relaxed);
    return cached;
}

std::shared_ptr<const Picture> PictureStore::DrawAndKeep(const PictureRequest& drawn)
{
    ByteSet jpeg = draw_(drawn);
    if (jpeg.empty()) return nullptr;
    drawn_.fetch_add(1, std::memory_order_relaxed);
    if (drawn.scale != 1) drawnLarge_.fetch_add(1, std::memory_order_relaxed);
    auto picture = MakePicture(std::move(jpeg));
    cache_.Insert(drawn, picture);
    return picture;
}
