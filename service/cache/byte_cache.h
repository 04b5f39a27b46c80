// A cache bounded by the bytes it holds: its values' heap bytes as `Measure`
// counts them, and its own bookkeeping (each entry's node and key, the hash
// table's buckets). Which entries go when it is full is its policy's:
//  - LeastRecentlyUsed: one at a time, the least recently used first;
//  - TwoGenerations: an entry used again moves to the young generation; when
//    the young one fills half the bound, the old one, holding only entries
//    unused since, goes whole. Near to least recently used with no list to
//    reorder on a hit, and what was kept together goes together (which lets
//    the glyph cache's sprite memory empty a chunk at a time).
// A failure is never a value: the caller keeps only what it made.
//
// Lock is std::mutex for a cache that threads share, whose values are copied
// out under it (shared_ptr, QImage: copies that cost a count); NoLock for a
// cache one thread owns, which also hands out pointers to its values, valid
// until its next Keep.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "service/cache/cache_key.h"

namespace cache {

struct NoLock {
    void lock() {}
    void unlock() {}
};

struct LeastRecentlyUsed {};

// `revive` is called with a value that moves from the old generation to the
// young one, under the cache's lock.
template <typename Revive>
struct TwoGenerations {
    Revive revive;
};

template <typename Policy>
inline constexpr bool kGenerational = false;
template <typename Revive>
inline constexpr bool kGenerational<TwoGenerations<Revive>> = true;

// `Measure` is a functor: the bytes a value holds beyond its own object.
template <DeclaredKey Key, typename Value, typename Measure, typename Policy = LeastRecentlyUsed,
          typename Lock = std::mutex>
class ByteCache {
    static constexpr bool kOwned = std::is_same_v<Lock, NoLock>;

public:
    explicit ByteCache(std::size_t byteLimit, Policy policy = {}, Measure measure = {})
        : byteLimit_(byteLimit), policy_(std::move(policy)), measure_(std::move(measure))
    {
    }
    ByteCache(const ByteCache&) = delete;
    ByteCache& operator=(const ByteCache&) = delete;

    // The value kept for `key`, now recently used; nothing when absent.
    std::optional<Value> Find(const Key& key)
    {
        const std::lock_guard lock(lock_);
        if (Entry* entry = Touch(key)) return entry->value;
        return std::nullopt;
    }
    Value* FindHere(const Key& key)
        requires kOwned
    {
        Entry* entry = Touch(key);
        return entry != nullptr ? &entry->value : nullptr;
    }

    // Keeps `value` for `key` unless a value is kept for it already, and
    // gives what the cache then holds: the first kept wins, so threads that
    // made the same value at once all go on with one. A value larger than
    // the policy lets one entry be is not kept, and given back as it came.
    Value Keep(const Key& key, Value value)
    {
        const std::lock_guard lock(lock_);
        if (Entry* entry = KeepLocked(key, value, false)) return entry->value;
        return value;
    }
    // The same for a cache one thread owns: the kept value, or null when it
    // was too large to keep.
    Value* KeepHere(const Key& key, Value value)
        requires kOwned
    {
        Entry* entry = KeepLocked(key, value, false);
        return entry != nullptr ? &entry->value : nullptr;
    }
    // Keeps `value` for `key` in place of any value kept for it.
    void Replace(const Key& key, Value value)
    {
        const std::lock_guard lock(lock_);
        KeepLocked(key, value, true);
    }

    // Counts the value kept for `key` again, after it was changed in place.
    // The bound is kept again by the next Keep, so that nothing a caller
    // holds a pointer to goes meanwhile.
    void Recount(const Key& key)
        requires kOwned
    {
        const auto found = map_.find(key);
        if (found == map_.end()) return;
        Entry& entry = found->second;
        Order& order = OrderOf(entry);
        order.bytes -= entry.charge;
        entry.charge = Charge(key, entry.value);
        order.bytes += entry.charge;
    }

    // All the cache holds, bookkeeping included.
    std::size_t Bytes() const
    {
        const std::lock_guard lock(lock_);
        return young_.bytes + old_.bytes + BucketBytes();
    }
    std::size_t Count() const
    {
        const std::lock_guard lock(lock_);
        return map_.size();
    }
    // Calls `visit(key, value)` for each entry, under the lock.
    template <typename Visit>
    void ForEach(Visit visit) const
    {
        const std::lock_guard lock(lock_);
        for (const auto& [key, entry] : map_) visit(key, entry.value);
    }

private:
    struct Entry {
        explicit Entry(Value&& kept) : value(std::move(kept)) {}
        Value value;
        std::size_t charge = 0;
        const Key* key = nullptr;
        Entry* newer = nullptr;
        Entry* older = nullptr;
        std::size_t generation = 0;
    };

    // Entries from newest to oldest, and the bytes they are charged.
    struct Order {
        Entry* newest = nullptr;
        Entry* oldest = nullptr;
        std::size_t bytes = 0;

        void PushNewest(Entry& entry)
        {
            entry.newer = nullptr;
            entry.older = newest;
            (newest != nullptr ? newest->newer : oldest) = &entry;
            newest = &entry;
            bytes += entry.charge;
        }
        void Unlink(Entry& entry)
        {
            (entry.newer != nullptr ? entry.newer->older : newest) = entry.older;
            (entry.older != nullptr ? entry.older->newer : oldest) = entry.newer;
            bytes -= entry.charge;
        }
    };

    using Map = std::unordered_map<Key, Entry, KeyHash<Key>, KeyEqual<Key>>;

    // An entry's node as malloc gives it: the key and entry, the node's link
    // and its key's hash, malloc's own header, rounded to malloc's 16 bytes.
    static constexpr std::size_t kEntryBytes = (sizeof(typename Map::value_type) + 3 * sizeof(void*) + 15) / 16 * 16;

    std::size_t Charge(const Key& key, const Value& value) const
    {
        return kEntryBytes + KeyHeapBytes(key) + measure_(value);
    }

    // A table of one bucket holds it inside the map.
    std::size_t BucketBytes() const { return map_.bucket_count() > 1 ? map_.bucket_count() * sizeof(void*) : 0; }

    std::size_t EntryLimit() const { return kGenerational<Policy> ? byteLimit_ / 2 : byteLimit_; }

    Order& OrderOf(const Entry& entry) { return entry.generation == generation_ ? young_ : old_; }

    Entry* Touch(const Key& key)
    {
        const auto found = map_.find(key);
        if (found == map_.end()) return nullptr;
        Entry& entry = found->second;
        if constexpr (kGenerational<Policy>) {
            if (entry.generation != generation_) {
                old_.Unlink(entry);
                entry.generation = generation_;
                policy_.revive(entry.value);
                young_.PushNewest(entry);
                Evict(entry);
            }
        } else {
            young_.Unlink(entry);
            young_.PushNewest(entry);
        }
        return &entry;
    }

    // `value` is moved from only when it is kept.
    Entry* KeepLocked(const Key& key, Value& value, bool replace)
    {
        if (const auto found = map_.find(key); found != map_.end()) {
            if (!replace) return Touch(key);
            Remove(found);
        }
        const std::size_t charge = Charge(key, value);
        if (charge > EntryLimit()) return nullptr;
        const auto kept = map_.emplace(std::piecewise_construct, std::forward_as_tuple(key),
                                       std::forward_as_tuple(std::move(value)))
                              .first;
        Entry& entry = kept->second;
        entry.charge = charge;
        entry.key = &kept->first;
        entry.generation = generation_;
        young_.PushNewest(entry);
        Evict(entry);
        return &entry;
    }

    // Back within the bound, never dropping `kept`, the entry just used.
    void Evict(const Entry& kept)
    {
        if constexpr (kGenerational<Policy>) {
            if (young_.bytes + BucketBytes() <= EntryLimit()) return;
            while (old_.oldest != nullptr) Remove(map_.find(*old_.oldest->key));
            std::swap(young_, old_);
            ++generation_;
        } else {
            while (young_.bytes + BucketBytes() > byteLimit_ && young_.oldest != &kept) {
                Remove(map_.find(*young_.oldest->key));
            }
        }
    }

    void Remove(typename Map::iterator found)
    {
        OrderOf(found->second).Unlink(found->second);
        map_.erase(found);
    }

    const std::size_t byteLimit_;
    [[no_unique_address]] Policy policy_;
    [[no_unique_address]] Measure measure_;
    mutable Lock lock_;
    Map map_;
    Order young_;  // the only one a LeastRecentlyUsed cache has
    Order old_;
    std::size_t generation_ = 0;
};

}  // namespace cache
