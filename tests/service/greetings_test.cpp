#include "service/greeting/greetings.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

#include "app/window_description.h"

namespace {

// The window keeps its own list; it asks for a greeting by its place in that
// list, counted from 1, so the designs 1 to 4 must hold the same sentences in
// that order (the designs directory may hold more).
TEST(Greetings, TheWindowListsTheSameGreetingsInTheSameOrder)
{
    for (std::size_t i = 0; i < kTemplateItems.size(); ++i) {
        const Greeting* greeting = FindGreeting(static_cast<int>(i) + 1);
        ASSERT_NE(greeting, nullptr) << i + 1;
        EXPECT_EQ(std::string_view(kTemplateItems[i]), greeting->message);
    }
}

TEST(Greetings, AreFoundAndNamedByTheirIds)
{
    const std::vector<Greeting> loaded = LoadedGreetings();
    EXPECT_EQ(GreetingIdsInWords(), "1, 2, 3 or 4");
    LoadGreetings({{12, "十二"}, {7, "七夕快乐"}});
    EXPECT_EQ(GreetingIdsInWords(), "7 or 12");
    ASSERT_NE(FindGreeting(12), nullptr);
    EXPECT_EQ(FindGreeting(12)->message, "十二");
    EXPECT_EQ(FindGreeting(1), nullptr);
    LoadGreetings({{5, "五"}});
    EXPECT_EQ(GreetingIdsInWords(), "5");
    LoadGreetings(loaded);
}

}  // namespace
