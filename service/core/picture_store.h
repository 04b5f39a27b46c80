// Pictures by request: from the cache when there, otherwise drawn and then cached.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "service/core/picture.h"
#include "service/core/picture_cache.h"
#include "service/core/picture_query.h"

class PictureStore {
public:
    // Makes the JPEG bytes for a request; empty bytes mean it failed.
    using Draw = std::function<ByteSet(const PictureRequest&)>;

    PictureStore(std::size_t cacheBytes, Draw draw);

    // Null when drawing failed. Two threads asking for the same new picture at
    // once may both draw it; the pictures are equal, so that does no harm.
    std::shared_ptr<const Picture> Get(const PictureRequest& request);
    // The cached picture, never drawing; null when it is not cached.
    std::shared_ptr<const Picture> Find(const PictureRequest& request);
    // Draws the picture and caches it; null when drawing failed.
    std::shared_ptr<const Picture> DrawAndKeep(const PictureRequest& request);

    const PictureCache& Cache() const { return cache_; }
    // Pictures drawn successfully, and requests answered from the cache, so far.
    std::uint64_t Drawn() const { return drawn_.load(std::memory_order_relaxed); }
    std::uint64_t Hits() const { return hits_.load(std::memory_order_relaxed); }

private:
    PictureCache cache_;
    Draw draw_;
    std::atomic<std::uint64_t> drawn_{0};
    std::atomic<std::uint64_t> hits_{0};
};
