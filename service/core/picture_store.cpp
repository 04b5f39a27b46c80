#include "service/core/picture_store.h"

PictureStore::PictureStore(std::size_t cacheBytes, Draw draw) : cache_(cacheBytes), draw_(std::move(draw)) {}

std::shared_ptr<const Picture> PictureStore::Get(const PictureRequest& request)
{
    if (auto cached = Find(request)) return cached;
    return DrawAndKeep(request);
}

std::shared_ptr<const Picture> PictureStore::Find(const PictureRequest& request)
{
    auto cached = cache_.Find(request);
    if (cached) hits_.fetch_add(1, std::memory_order_relaxed);
    return cached;
}

std::shared_ptr<const Picture> PictureStore::DrawAndKeep(const PictureRequest& request)
{
    ByteSet jpeg = draw_(request);
    if (jpeg.empty()) return nullptr;
    drawn_.fetch_add(1, std::memory_order_relaxed);
    auto picture = MakePicture(std::move(jpeg));
    cache_.Insert(request, picture);
    return picture;
}
