#include "service/greeting/greetings.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

#include "app/window_description.h"

namespace {

// The window keeps its own list; it asks for a greeting by its place in that
// list, counted from 1, so both lists must hold the same sentences in one order.
TEST(Greetings, TheWindowListsTheSameGreetingsInTheSameOrder)
{
    ASSERT_EQ(kTemplateItems.size(), kGreetings.size());
    for (std::size_t i = 0; i < kGreetings.size(); ++i) {
        EXPECT_EQ(kGreetings[i].id, static_cast<int>(i) + 1);
        EXPECT_EQ(std::string_view(kTemplateItems[i]), kGreetings[i].message);
    }
}

TEST(Greetings, NamesTheIdsInWords)
{
    EXPECT_EQ(GreetingIdsInWords(), "1, 2, 3 or 4");
}

}  // namespace
