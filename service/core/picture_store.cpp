#include "service/core/picture_store.h"

PictureStore::PictureStore(std::size_t cacheBytes, PictureMaker& maker) : cache_(cacheBytes), maker_(maker) {}

PictureRequest PictureStore::AsDrawn(const PictureRequest& request) const
{
    return PictureRequest{request.templateId, maker_.NameAsDrawn(request.name), request.scale, request.card};
}

double PictureStore::EstimatedWork(const PictureRequest& drawn) const
{
    return EstimatedDrawMilliseconds(drawn, [this](char32_t code) { return maker_.KindOf(code); });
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
    ByteSet jpeg = maker_.Make(drawn);
    if (jpeg.empty()) return nullptr;
    drawn_.fetch_add(1, std::memory_order_relaxed);
    if (drawn.card) {
        drawnCards_.fetch_add(1, std::memory_order_relaxed);
    } else if (drawn.scale != 1) {
        drawnLarge_.fetch_add(1, std::memory_order_relaxed);
    }
    auto picture = MakePicture(std::move(jpeg));
    cache_.Insert(drawn, picture);
    return picture;
}
