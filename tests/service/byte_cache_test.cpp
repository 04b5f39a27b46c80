#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "service/cache/byte_cache.h"

namespace {

struct NameKey {
    int id = 0;
    std::string name;
    double top = 0;
    auto Fields() const { return std::tie(id, name, top); }
};

// A value's heap bytes are what it says it holds.
struct Blob {
    std::size_t bytes = 0;
    int tag = 0;
};
struct BlobBytes {
    std::size_t operator()(const Blob& blob) const { return blob.bytes; }
};

using Lru = cache::ByteCache<NameKey, Blob, BlobBytes>;
using OwnLru = cache::ByteCache<NameKey, Blob, BlobBytes, cache::LeastRecentlyUsed, cache::NoLock>;

// What one entry of `bytes` is charged: found by keeping it alone.
std::size_t ChargeOf(std::size_t bytes, std::string name = "a")
{
    Lru alone(1 << 20);
    alone.Keep(NameKey{1, name}, Blob{bytes});
    return alone.Bytes();
}

TEST(CacheKey, IsEqualAndHashesAlikeByItsFieldsAlone)
{
    const cache::KeyHash<NameKey> hash;
    const cache::KeyEqual<NameKey> equal;
    const struct {
        NameKey a;
        NameKey b;
        bool same;
    } cases[] = {
        {{1, "x", 2.5}, {1, "x", 2.5}, true},
        {{1, "x", 0.0}, {1, "x", -0.0}, true},
        {{1, std::string(100, 'y')}, {1, std::string(100, 'y')}, true},
        {{1, "x"}, {2, "x"}, false},
        {{1, "x"}, {1, "y"}, false},
        {{1, "x", 1.0}, {1, "x", 1.25}, false},
        {{1, ""}, {1, std::string(1, '\0')}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(equal(c.a, c.b), c.same) << c.a.name << " " << c.a.top;
        if (c.same) {
            EXPECT_EQ(hash(c.a), hash(c.b)) << c.a.name << " " << c.a.top;
        }
    }
}

TEST(CacheKey, CountsAnAggregatesFields)
{
    struct Three {
        int a;
        std::string b;
        bool c = false;
    };
    static_assert(cache::FieldCount<Three>() == 3);
    static_assert(cache::kKeyFieldCount<NameKey> == 3);
}

TEST(ByteCache, CountsEachEntrysBytesKeyAndBookkeeping)
{
    const std::size_t bare = ChargeOf(0);
    EXPECT_GT(bare, sizeof(NameKey) + sizeof(Blob));  // the node and the buckets are counted
    EXPECT_EQ(ChargeOf(1000) - bare, 1000u);
    // A long name lies on the heap, and is counted; a short one does not.
    EXPECT_GE(ChargeOf(0, std::string(200, 'n')) - bare, 201u);
    EXPECT_EQ(ChargeOf(0, "short"), bare);
}

TEST(ByteCache, DropsTheLeastRecentlyUsedToStayWithinItsBound)
{
    const std::size_t one = ChargeOf(1000);
    Lru cache(3 * one + 500);  // three, with room for the table growing, not four
    for (const char* name : {"a", "b", "c"}) cache.Keep(NameKey{1, name}, Blob{1000});
    ASSERT_TRUE(cache.Find(NameKey{1, "a"}));  // "b" is now the oldest
    cache.Keep(NameKey{1, "d"}, Blob{1000});
    EXPECT_FALSE(cache.Find(NameKey{1, "b"}));
    for (const char* name : {"a", "c", "d"}) EXPECT_TRUE(cache.Find(NameKey{1, name})) << name;
    EXPECT_EQ(cache.Count(), 3u);
    EXPECT_LE(cache.Bytes(), 3 * one + 500);
}

TEST(ByteCache, KeepsTheFirstValueButReplacesWhenAsked)
{
    Lru cache(1 << 20);
    EXPECT_EQ(cache.Keep(NameKey{1, "x"}, Blob{10, 1}).tag, 1);
    EXPECT_EQ(cache.Keep(NameKey{1, "x"}, Blob{10, 2}).tag, 1);  // a second maker goes on with the first
    cache.Replace(NameKey{1, "x"}, Blob{20, 3});
    EXPECT_EQ(cache.Find(NameKey{1, "x"})->tag, 3);
    EXPECT_EQ(cache.Count(), 1u);
    EXPECT_EQ(cache.Bytes(), ChargeOf(20, "x"));  // the replaced value is no longer counted
}

TEST(ByteCache, KeepsNothingLargerThanItsBoundAndGivesItBack)
{
    Lru cache(500);
    EXPECT_EQ(cache.Keep(NameKey{1, "big"}, Blob{1000, 7}).tag, 7);
    EXPECT_FALSE(cache.Find(NameKey{1, "big"}));
    EXPECT_EQ(cache.Bytes(), 0u);

    OwnLru own(500);
    EXPECT_EQ(own.KeepHere(NameKey{1, "big"}, Blob{1000}), nullptr);
    EXPECT_EQ(own.Bytes(), 0u);
}

// A thread's own cache hands out its values in place: a value grown there is
// counted again, and the next Keep brings the cache back within its bound,
// dropping others before the value just kept.
TEST(ByteCache, RecountsAValueChangedInPlace)
{
    const std::size_t one = ChargeOf(1000);
    OwnLru cache(3 * one + 500);
    Blob* first = cache.KeepHere(NameKey{1, "a"}, Blob{1000});
    ASSERT_NE(first, nullptr);
    cache.KeepHere(NameKey{1, "b"}, Blob{1000});
    ASSERT_EQ(cache.FindHere(NameKey{1, "a"}), first);
    const std::size_t before = cache.Bytes();
    first->bytes = 2000;
    cache.Recount(NameKey{1, "a"});
    EXPECT_EQ(cache.Bytes(), before + 1000);
    cache.KeepHere(NameKey{1, "c"}, Blob{1000});  // 4000 bytes of blobs: "b", the oldest, goes
    EXPECT_EQ(cache.FindHere(NameKey{1, "b"}), nullptr);
    EXPECT_EQ(cache.FindHere(NameKey{1, "a"}), first);
    EXPECT_NE(cache.FindHere(NameKey{1, "c"}), nullptr);
    EXPECT_LE(cache.Bytes(), 3 * one + 500);
}

// Revives copy a value into the young generation; when the young one fills
// half the bound, the old one goes whole, and what was used since stays.
TEST(ByteCache, DropsTheOldGenerationWholeKeepingWhatWasUsedSince)
{
    struct Revive {
        int* revived;
        void operator()(Blob& blob) const
        {
            ++*revived;
            blob.tag += 100;
        }
    };
    using Generations = cache::ByteCache<NameKey, Blob, BlobBytes, cache::TwoGenerations<Revive>>;
    const std::size_t one = ChargeOf(1000);
    int revived = 0;
    // Room for four entries a generation, not five.
    Generations cache(2 * (4 * one + 500), cache::TwoGenerations<Revive>{Revive{&revived}});
    for (int i = 0; i < 5; ++i) cache.Keep(NameKey{i, "g"}, Blob{1000, i});  // the fifth fills the young one: all five age
    EXPECT_EQ(cache.Count(), 5u);
    EXPECT_EQ(cache.Find(NameKey{1, "g"})->tag, 101);  // revived out of the old generation
    EXPECT_EQ(cache.Find(NameKey{1, "g"})->tag, 101);  // once
    EXPECT_EQ(revived, 1);
    for (int i = 5; i < 9; ++i) cache.Keep(NameKey{i, "g"}, Blob{1000, i});  // 1, 5, 6, 7, 8: full again
    EXPECT_EQ(cache.Count(), 5u);  // 0, 2, 3 and 4 went with the old generation
    EXPECT_LE(cache.Bytes(), 2 * (4 * one + 500));
    for (const int gone : {0, 2, 3, 4}) EXPECT_FALSE(cache.Find(NameKey{gone, "g"})) << gone;
    for (const int kept : {1, 5, 6, 7, 8}) EXPECT_TRUE(cache.Find(NameKey{kept, "g"})) << kept;
}

TEST(ByteCache, StaysWithinItsBoundUnderConcurrentUse)
{
    const std::size_t one = ChargeOf(1000);
    Lru cache(20 * one);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&cache, one, t] {
            for (int i = 0; i < 2000; ++i) {
                const NameKey key{1 + i % 4, std::to_string((i * 7 + t) % 50)};
                if (!cache.Find(key)) cache.Keep(key, Blob{1000});
                EXPECT_LE(cache.Bytes(), 20 * one);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_LE(cache.Bytes(), 20 * one);
    EXPECT_GT(cache.Count(), 0u);
}

}  // namespace
