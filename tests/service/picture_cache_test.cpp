/*
 * Tests the byte-bounded picture cache and the store that draws pictures into it. ChargeOf
 * measures what one entry costs in an otherwise empty cache, and the bound tests size their caches
 * in multiples of that charge rather than in raw picture bytes, so they hold whatever the
 * per-entry overhead is. The cache tests cover least-recently-used eviction, keys that differ by
 * template, name, scale, card or format, refusal of an entry larger than the bound, and the bound
 * under four threads. The store tests count the maker's calls to show that each request is drawn
 * once, that an empty drawing comes back as null and is not kept, and that a tag depends only on
 * the bytes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "service/core/picture_cache.h"
#include "service/core/picture_store.h"
#include "tests/service/stand_in_picture_maker.h"

namespace {

// The fill byte lets a test tell pictures of equal size apart by their first byte, as the template
// test does with fills 1, 2 and 3.
std::shared_ptr<const Picture> PictureOfSize(std::size_t bytes, std::uint8_t fill = 1)
{
    return MakePicture(ByteSet(bytes, fill));
}

PictureRequest Request(int id, std::string name)
{
    return PictureRequest{id, std::move(name)};
}

// What one picture of `bytes` is charged, with its key and the cache's bookkeeping.
std::size_t ChargeOf(std::size_t bytes)
{
    // A 1 MiB bound keeps the lone entry from being evicted, so Bytes() reports exactly one
    // entry's charge: the picture plus its key and bookkeeping.
    PictureCache alone(1 << 20);
    alone.Insert(Request(1, "a"), PictureOfSize(bytes));
    return alone.Bytes();
}

TEST(PictureCache, CountsThePicturesBytesAndItsOwn)
{
    const std::size_t one = ChargeOf(1000);
    // The charge grows one for one with the picture: 5000 bytes cost 4000 more than 1000 bytes, so
    // the overhead is the same for every entry.
    EXPECT_EQ(ChargeOf(5000) - one, 4000u);
    EXPECT_GT(one, 1000u + sizeof(Picture) + sizeof(PictureRequest));
    EXPECT_LT(one, 1600u);
}

TEST(PictureCache, DropsTheLeastRecentlyUsedToStayWithinItsBound)
{
    const std::size_t one = ChargeOf(1000);
    // Three entries fill 3 * one, and the 500 spare bytes are less than one more charge, so a
    // fourth insert must evict something.
    PictureCache cache(3 * one + 500);  // room for three pictures of 1000 bytes with their overhead
    cache.Insert(Request(1, "a"), PictureOfSize(1000));
    cache.Insert(Request(1, "b"), PictureOfSize(1000));
    cache.Insert(Request(1, "c"), PictureOfSize(1000));
    // A hit in Find counts as a use and makes "a" the newest, so the insert of "d" has to drop "b"
    // rather than "a".
    ASSERT_NE(cache.Find(Request(1, "a")), nullptr);  // "b" is now the oldest
    cache.Insert(Request(1, "d"), PictureOfSize(1000));

    EXPECT_EQ(cache.Find(Request(1, "b")), nullptr);
    EXPECT_NE(cache.Find(Request(1, "a")), nullptr);
    EXPECT_NE(cache.Find(Request(1, "c")), nullptr);
    EXPECT_NE(cache.Find(Request(1, "d")), nullptr);
    EXPECT_EQ(cache.Count(), 3u);
    EXPECT_LE(cache.Bytes(), 3 * one + 500);
}

TEST(PictureCache, KeepsTemplatesApartAndReplacesEqualKeys)
{
    PictureCache cache(1 << 20);
    // The same name under templates 1 and 2 makes two entries; the third insert repeats template
    // 2's key, replacing its picture without adding a third entry.
    cache.Insert(Request(1, "x"), PictureOfSize(10, 1));
    cache.Insert(Request(2, "x"), PictureOfSize(10, 2));
    cache.Insert(Request(2, "x"), PictureOfSize(20, 3));
    EXPECT_EQ(cache.Find(Request(1, "x"))->bytes[0], 1);
    EXPECT_EQ(cache.Find(Request(2, "x"))->bytes.size(), 20u);
    EXPECT_EQ(cache.Count(), 2u);
}

TEST(PictureCache, KeepsScalesCardsAndFormatsApart)
{
    PictureCache cache(1 << 20);
    // Each insert differs from {1, "x"} in exactly one field (scale, card or format), and each
    // picture has its own size, so a size read back shows which entry answered.
    cache.Insert(PictureRequest{1, "x", 1}, PictureOfSize(10, 1));
    cache.Insert(PictureRequest{1, "x", 2}, PictureOfSize(40, 2));
    cache.Insert(PictureRequest{1, "x", 1, true}, PictureOfSize(30, 3));
    cache.Insert(PictureRequest{1, "x", 1, false, PictureFormat::kPng}, PictureOfSize(50, 4));
    EXPECT_EQ(cache.Find(PictureRequest{1, "x"})->bytes.size(), 10u);
    EXPECT_EQ(cache.Find(PictureRequest{1, "x", 2})->bytes.size(), 40u);
    EXPECT_EQ(cache.Find(PictureRequest{1, "x", 1, true})->bytes.size(), 30u);
    EXPECT_EQ(cache.Find(PictureRequest{1, "x", 1, false, PictureFormat::kPng})->bytes.size(), 50u);
    // Card together with PNG was never inserted, so this combination must miss even though each of
    // its parts was cached alone.
    EXPECT_EQ(cache.Find(PictureRequest{1, "x", 1, true, PictureFormat::kPng}), nullptr);
    EXPECT_EQ(cache.Count(), 4u);
    // Names are not confused with a scale: "2x" at scale 1 is not "x" at scale 2.
    EXPECT_EQ(cache.Find(PictureRequest{1, "2x", 1}), nullptr);
}

TEST(PictureCache, KeepsNothingLargerThanItsWholeBound)
{
    // A picture whose charge exceeds the whole bound is not kept at all, and nothing of it stays
    // counted in Bytes().
    PictureCache cache(500);
    cache.Insert(Request(1, "big"), PictureOfSize(1000));
    EXPECT_EQ(cache.Find(Request(1, "big")), nullptr);
    EXPECT_EQ(cache.Bytes(), 0u);
}

TEST(PictureCache, StaysWithinItsBoundUnderConcurrentUse)
{
    const std::size_t one = ChargeOf(1000);
    // There is room for 20 entries, while the threads touch 4 ids times 50 names, that is 200
    // keys, so evictions happen all the time.
    PictureCache cache(20 * one);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 2000; ++i) {
                const PictureRequest request = Request(1 + (i % 4), std::to_string((i * 7 + t) % 50));
                // Find and Insert are separate calls, so two threads may both miss and insert the
                // same key; the checks below hold either way.
                if (!cache.Find(request)) cache.Insert(request, PictureOfSize(1000));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_LE(cache.Bytes(), 20 * one);
    EXPECT_GT(cache.Count(), 0u);
}

TEST(PictureStore, DrawsOncePerRequestAndTagsByContent)
{
    std::atomic<int> draws{0};
    StandInPictureMaker maker([&draws](const PictureRequest& request) {
        ++draws;
        return ToByteSet(std::to_string(request.templateId) + request.name);
    });
    PictureStore store(1 << 20, maker);
    const auto first = store.Get(Request(1, "a"));
    const auto again = store.Get(Request(1, "a"));
    const auto other = store.Get(Request(2, "a"));
    // Three gets over two distinct keys make two draws: the second get of (1, "a") is answered
    // from the cache.
    EXPECT_EQ(draws, 2);
    // A hit gives back the same shared picture, so the pointers compare equal.
    EXPECT_EQ(first, again);
    EXPECT_NE(first->entityTag, other->entityTag);
    // The maker turns (1, "a") into the bytes "1a", so a picture made straight from those bytes
    // must carry the same tag.
    EXPECT_EQ(first->entityTag, MakePicture(ToByteSet("1a"))->entityTag);  // the tag depends on the bytes alone
}

// Instances behind one proxy, of this build or another, must give a picture the
// same tag: it is XXH3-64 of the bytes and their length, whatever the machine.
TEST(PictureStore, TagsAPictureByAHashThatIsTheSameEverywhere)
{
    // The tags are fixed literals, so any change to the hash or to the tag's layout fails here;
    // the number after the dash is the byte count, 0 and 3.
    EXPECT_EQ(MakePicture(ToByteSet(""))->entityTag, "\"2d06800538d394c2-0\"");
    EXPECT_EQ(MakePicture(ToByteSet("abc"))->entityTag, "\"78af5f94892f3950-3\"");
}

TEST(PictureStore, ReportsAFailedDrawingAsNoPictureAndDoesNotCacheIt)
{
    int draws = 0;
    StandInPictureMaker maker([&draws](const PictureRequest&) {
        ++draws;
        return ByteSet{};
    });
    PictureStore store(1 << 20, maker);
    // An empty byte set counts as a failed drawing: Get returns null, and because nothing is
    // cached, the second Get draws again, which makes two draws.
    EXPECT_EQ(store.Get(Request(1, "a")), nullptr);
    EXPECT_EQ(store.Get(Request(1, "a")), nullptr);
    EXPECT_EQ(draws, 2);
}

}  // namespace
