/*
 * Holds the loaded greetings in one function-local static vector. LoadGreetings replaces that
 * vector, sorted by id, and the readers look into it without locking. A reference or pointer they
 * hand out stays valid until the next load.
 */
#include "service/greeting/greetings.h"

#include <algorithm>

namespace {

std::vector<Greeting>& Loaded()
{
    static std::vector<Greeting> greetings;
    return greetings;
}

}  // namespace

void LoadGreetings(std::vector<Greeting> greetings)
{
    std::sort(greetings.begin(), greetings.end(), [](const Greeting& a, const Greeting& b) { return a.id < b.id; });
    Loaded() = std::move(greetings);
}

const std::vector<Greeting>& LoadedGreetings()
{
    return Loaded();
}

const Greeting* FindGreeting(int id)
{
    for (const Greeting& greeting : Loaded()) {
        if (greeting.id == id) return &greeting;
    }
    return nullptr;
}

std::string GreetingIdsInWords()
{
    const std::vector<Greeting>& greetings = Loaded();
    std::string words;
    for (std::size_t i = 0; i < greetings.size(); ++i) {
        // Ids 1, 2 and 3 give "1, 2 or 3"; a single id gives "1"; no ids give an empty string.
        if (i > 0) words += i + 1 == greetings.size() ? " or " : ", ";
        words += std::to_string(greetings[i].id);
    }
    return words;
}
