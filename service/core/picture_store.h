// Pictures by request: from the cache when there, otherwise drawn and then cached.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "service/greeting/draw_cost.h"
#include "service/core/picture.h"
#include "service/core/picture_cache.h"
#include "service/core/picture_query.h"
#include "service/greeting/picture_maker.h"

class PictureStore {
public:
    // Pictures come from `maker`, which must outlive the store.
    PictureStore(std::size_t cacheBytes, PictureMaker& maker);

    // The request with its name as it will be drawn. Names that draw the same
    // picture come to the same request: one cache entry, one estimate of work.
    PictureRequest AsDrawn(const PictureRequest& request) const;
    // For a request as AsDrawn() gives it: what drawing it is expected to cost.
    double EstimatedWork(const PictureRequest& drawn) const;

    // Null when drawing failed. Two threads asking for the same new picture at
    // once may both draw it; the pictures are equal, so that does no harm.
    std::shared_ptr<const Picture> Get(const PictureRequest& request);
    // For a request as AsDrawn() gives it: the cached picture, never drawing;
    // null when it is not cached.
    std::shared_ptr<const Picture> Find(const PictureRequest& drawn);
    // For a request as AsDrawn() gives it: draws the picture and caches it; null
    // when drawing failed.
    std::shared_ptr<const Picture> DrawAndKeep(const PictureRequest& drawn);

    const PictureCache& Cache() const { return cache_; }
    // Pictures drawn successfully, and requests answered from the cache, so far.
    std::uint64_t Drawn() const { return drawn_.load(std::memory_order_relaxed); }
    std::uint64_t Hits() const { return hits_.load(std::memory_order_relaxed); }
    // Of those drawn, the ones at scale 2: four times the pixels of the others.
    std::uint64_t DrawnLarge() const { return drawnLarge_.load(std::memory_order_relaxed); }
    // Of those drawn, the cards for link previews.
    std::uint64_t DrawnCards() const { return drawnCards_.load(std::memory_order_relaxed); }

private:
    PictureCache cache_;
    PictureMaker& maker_;
    std::atomic<std::uint64_t> drawn_{0};
    std::atomic<std::uint64_t> hits_{0};
    std::atomic<std::uint64_t> drawnLarge_{0};
    std::atomic<std::uint64_t> drawnCards_{0};
};
