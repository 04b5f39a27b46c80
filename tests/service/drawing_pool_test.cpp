// The drawing queue's bound by estimated work, its cost model, and threads that
// someone else starts.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "service/greeting/draw_cost.h"
#include "service/core/drawing_pool.h"

namespace {

// A pool whose one thread is held on a job until `release` is set.
struct HeldPool {
    explicit HeldPool(double limit) : pool(1, limit)
    {
        pool.TrySubmit([this] { released.get_future().wait(); });
        while (pool.Waiting() != 0) std::this_thread::yield();
    }
    ~HeldPool()
    {
        released.set_value();
        pool.Stop();
    }
    std::promise<void> released;
    DrawingPool pool;
};

TEST(DrawingPool, RefusesWorkPastItsBoundButTakesSmallerJobsThatFit)
{
    HeldPool held(10);
    EXPECT_TRUE(held.pool.TrySubmit([] {}, 6));
    EXPECT_FALSE(held.pool.TrySubmit([] {}, 5));  // 11 > 10
    EXPECT_TRUE(held.pool.TrySubmit([] {}, 4));
    EXPECT_FALSE(held.pool.TrySubmit([] {}, 0.5));
    EXPECT_EQ(held.pool.Waiting(), 2u);
    EXPECT_DOUBLE_EQ(held.pool.WaitingWork(), 10);
}

TEST(DrawingPool, TakesAJobLargerThanTheBoundWhenNothingWaits)
{
    HeldPool held(10);
    EXPECT_TRUE(held.pool.TrySubmit([] {}, 50));
    EXPECT_FALSE(held.pool.TrySubmit([] {}, 1));
}

TEST(DrawingPool, RunsOnThreadsFromTheGivenStarterAndWaitsForThemToEnd)
{
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    std::atomic<int> ran{0};
    {
        DrawingPool pool(2, 100, [&](std::function<void()> work) {
            ++started;
            threads.emplace_back(std::move(work));
        });
        EXPECT_EQ(started, 2);
        for (int i = 0; i < 10; ++i) EXPECT_TRUE(pool.TrySubmit([&ran] { ++ran; }));
        while (pool.Waiting() != 0) std::this_thread::yield();
        pool.Stop();
        // Stop has returned: both threads are past their last touch of the pool.
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(ran, 10);
}

// A stand-in for the faces: emoji in colour, the CJK extensions widened.
GlyphKind StandInGlyphKind(char32_t code)
{
    if (code >= 0x1F300 && code <= 0x1FAFF) return GlyphKind::kColour;
    return code >= 0x20000 ? GlyphKind::kWidenedOutline : GlyphKind::kOutline;
}

TEST(DrawCost, GrowsWithDistinctCharactersNotWithRepeats)
{
    const auto cost = [](const std::string& name) {
        return EstimatedDrawMilliseconds(PictureRequest{1, name}, StandInGlyphKind);
    };
    std::string repeated;
    for (int i = 0; i < 120; ++i) repeated += "张";
    std::string distinct;
    for (char32_t code = U'一'; code < U'一' + 120; ++code) {
        distinct += static_cast<char>(0xE0 | code >> 12);
        distinct += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        distinct += static_cast<char>(0x80 | (code & 0x3F));
    }
    EXPECT_LT(cost("张三"), cost(repeated));
    EXPECT_LT(cost(repeated), cost(distinct));
    // Only the characters that can be drawn count: a longer name costs no more.
    EXPECT_DOUBLE_EQ(cost(distinct), cost(distinct + "丁丁丁"));
    EXPECT_LT(cost(distinct), 10.0);
    // New colour glyphs and glyphs of the widened extension faces cost more
    // than other ideographs; repeated emoji cost little more than one.
    EXPECT_GT(cost("😀😃"), cost("张三"));
    EXPECT_GT(cost("𠀀𠀁"), cost("张三"));
    EXPECT_LT(cost(std::string("😀😀😀😀😀😀")), cost("😀😃😄"));
    // Each key label's keycap is a colour glyph of its own, with the emoji
    // selector between them or not.
    EXPECT_GT(cost("1\uFE0F\u20E32\uFE0F\u20E33\u20E3"), cost("123\uFE0F\u20E3") + 0.2);
    EXPECT_LT(cost("1\uFE0F\u20E31\u20E31\uFE0F\u20E3"), cost("1\uFE0F\u20E32\u20E3"));
}

TEST(DrawCost, CountsFourTimesThePixelsAtScaleTwoAndAWholeEncodingForACard)
{
    for (const std::string name : {"", "张三", "😀😃 Zoë"}) {
        const double small = EstimatedDrawMilliseconds(PictureRequest{1, name, 1}, StandInGlyphKind);
        const double large = EstimatedDrawMilliseconds(PictureRequest{1, name, 2}, StandInGlyphKind);
        EXPECT_DOUBLE_EQ(large, 4 * small) << name;
        // A card lays its text as at scale 2, then is shrunk and encoded whole:
        // about 10 ms in bench/service_bench.cpp, whatever the name.
        const double card = EstimatedDrawMilliseconds(PictureRequest{1, name, 1, true}, StandInGlyphKind);
        EXPECT_GE(card, 10.0) << name;
        EXPECT_GT(card, large) << name;
    }
}

}  // namespace
