// Recently drawn pictures, kept in memory up to a byte bound, least recently
// used first out. Safe to use from several threads.
#pragma once

#include <cstddef>
#include <memory>
#include <tuple>

#include "service/cache/byte_cache.h"
#include "service/core/picture.h"
#include "service/core/picture_query.h"

// Every field of the request tells pictures apart.
struct PictureKey {
    PictureRequest request;
    auto Fields() const
    {
        return std::tie(request.templateId,
                        request.name,
                        request.scale,
                        request.card,
                        request.format);
    }
};
static_assert(cache::kKeyFieldCount<PictureKey> == cache::FieldCount<PictureRequest>(),
              "a field of PictureRequest is missing from the picture cache's key");

class PictureCache {
public:
    explicit PictureCache(std::size_t byteLimit);

    // The cached picture, now the most recently used; null when absent.
    std::shared_ptr<const Picture> Find(const PictureRequest& request);
    // Stores the picture, dropping the least recently used ones until the total
    // fits the bound. A picture larger than the whole bound is not kept.
    void Insert(const PictureRequest& request, std::shared_ptr<const Picture> picture);

    // What the cache holds: the pictures, their keys and its bookkeeping.
    std::size_t Bytes() const;
    std::size_t Count() const;

private:
    struct PictureBytes {
        std::size_t operator()(const std::shared_ptr<const Picture>& picture) const;
    };

    cache::ByteCache<PictureKey, std::shared_ptr<const Picture>, PictureBytes> cache_;
};
