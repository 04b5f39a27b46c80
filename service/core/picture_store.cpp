/*
 * Puts the cache in front of the maker. Requests are mapped to their name as drawn, looked up, and
 * drawn and inserted only on a miss, with relaxed counters kept for metrics.
 */
#include "service/core/picture_store.h"

PictureStore::PictureStore(std::size_t cacheBytes, PictureMaker& maker) : cache_(cacheBytes), maker_(maker) {}

PictureRequest PictureStore::AsDrawn(const PictureRequest& request) const
{
    PictureRequest drawn = request;
    drawn.name = maker_.NameAsDrawn(request.name);
    return drawn;
}

double PictureStore::EstimatedWork(const PictureRequest& drawn) const
{
    return EstimatedDrawMilliseconds(drawn, [this](char32_t code) { return maker_.KindOf(code); });
}

std::shared_ptr<const Picture> PictureStore::Get(const PictureRequest& request)
{
    const PictureRequest drawn = AsDrawn(request);
    // Get does all three steps in one call; AnswerRequest calls them separately so that it can
    // estimate the work and queue the draw.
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
    ByteSet bytes = maker_.Make(drawn);
    // Empty bytes mean the draw failed, so nothing is counted or cached.
    if (bytes.empty()) return nullptr;
    drawn_.fetch_add(1, std::memory_order_relaxed);
    // A card is counted only as a card, never also as large.
    if (drawn.card) {
        drawnCards_.fetch_add(1, std::memory_order_relaxed);
    } else if (drawn.scale != 1) {
        drawnLarge_.fetch_add(1, std::memory_order_relaxed);
    }
    auto picture = MakePicture(std::move(bytes), drawn.format);
    cache_.Insert(drawn, picture);
    return picture;
}
