/*
 * Checks the random helpers. Reseeding twice at the same tick must move the seed by a step taken
 * from the previous seed, and RandomBetween must stay within its inclusive bounds while reaching
 * every part of the range.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <set>

#include "commands/random_number.h"

TEST(RandomNumber, ReseedsWithinOneMillisecondDiffer)
{
    for (std::uint32_t tick : {0u, 123456u, 0xFFFFFFF0u}) {
        ReseedRandomAt(tick);
        const std::uint32_t first = LastSeed();
        ReseedRandomAt(tick);
        const std::uint32_t step = LastSeed() - first;  // modulo 2^32
        // The step is the low byte of the first seed plus 100, so it lies between 100 and 355; a
        // seed ending in 0x2A steps by 142. Near 0xFFFFFFF0 the seed can wrap, which the unsigned
        // subtraction absorbs.
        EXPECT_EQ(step, (first & 0xFF) + 100) << tick;
        EXPECT_GE(step, 100u);
        EXPECT_LE(step, 355u);
    }
}

TEST(RandomNumber, StaysInRangeAndReachesEveryNumber)
{
    ReseedRandom();
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        const int n = RandomBetween(3, 9);
        ASSERT_GE(n, 3);
        ASSERT_LE(n, 9);
        seen.insert(n);
    }
    EXPECT_EQ(seen.size(), 7u);
    for (int i = 0; i < 10000; ++i) {
        const int n = RandomBetween(10000, 9999999);
        ASSERT_GE(n, 10000);
        ASSERT_LE(n, 9999999);
    }
    EXPECT_EQ(RandomBetween(5, 5), 5);
    // The widest range, whose span does not fit 32 bits: every quarter of it is
    // reached, the negative and the positive ones alike.
    bool quarters[4] = {};
    for (int i = 0; i < 400; ++i) {
        const std::int64_t n = RandomBetween(INT_MIN, INT_MAX);
        // n - INT_MIN spans 0 to 2^32-1, and a shift right by 30 maps it to a quarter index from 0
        // to 3.
        quarters[(n - std::int64_t{INT_MIN}) >> 30] = true;
    }
    for (int quarter = 0; quarter < 4; ++quarter) EXPECT_TRUE(quarters[quarter]) << "quarter " << quarter;
}
