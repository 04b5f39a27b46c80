/*
 * Wraps a byte-bounded ByteCache keyed by every PictureRequest field, and sizes each entry with
 * PictureBytes.
 */
#include "service/core/picture_cache.h"

PictureCache::PictureCache(std::size_t byteLimit) : cache_(byteLimit) {}

// The block make_shared made (its counts and the picture), the bytes' block
// and the tag's.
std::size_t PictureCache::PictureBytes::operator()(const std::shared_ptr<const Picture>& picture) const
{
    // Uses capacity rather than size, since capacity is what the bytes' allocation holds.
    return cache::HeapBlock(2 * sizeof(int) + sizeof(void*) + sizeof(Picture)) + cache::HeapBlock(picture->bytes.capacity()) +
           cache::StringHeapBytes(picture->entityTag);
}

std::shared_ptr<const Picture> PictureCache::Find(const PictureRequest& request)
{
    // An absent entry comes back as null.
    return cache_.Find(PictureKey{request}).value_or(nullptr);
}

void PictureCache::Insert(const PictureRequest& request, std::shared_ptr<const Picture> picture)
{
    // Null pictures, which stand for failed draws, are never stored.
    if (picture) cache_.Replace(PictureKey{request}, std::move(picture));
}

std::size_t PictureCache::Bytes() const
{
    return cache_.Bytes();
}

std::size_t PictureCache::Count() const
{
    return cache_.Count();
}
