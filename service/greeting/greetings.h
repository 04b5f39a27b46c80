// The greetings the service draws, one row each: the id a request names and the
// sentence the picture shows. The query, the page, the help text and the
// painter (whose designs follow the rows in order) all read this table.
#pragma once

#include <array>
#include <string>
#include <string_view>

struct Greeting {
    int id;
    std::string_view message;
};

inline constexpr auto kGreetings = std::to_array<Greeting>({
    {1, "嫁给我吧"},
    {2, "来娶我吧"},
    {3, "我爱你"},
    {4, "我喜欢你"},
});

inline constexpr int kTemplateCount = static_cast<int>(kGreetings.size());

// The ids as a sentence says them: "1, 2, 3 or 4".
inline std::string GreetingIdsInWords()
{
    std::string words;
    for (const Greeting& greeting : kGreetings) {
        if (!words.empty()) words += greeting.id == kGreetings.back().id ? " or " : ", ";
        words += std::to_string(greeting.id);
    }
    return words;
}
