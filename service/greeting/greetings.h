// The greetings the service draws, one for each loaded design: the id a
// request names and the sentence the picture shows. The designs are read from
// their folders at start (service/designs/), which hands their greetings over
// once, before anything is served; the query, the page, the help text and the
// metrics read them from here.
#pragma once

#include <string>
#include <vector>

struct Greeting {
    int id;
    std::string message;
};

// By id. Set once at start, before the threads that read them begin.
void LoadGreetings(std::vector<Greeting> greetings);
const std::vector<Greeting>& LoadedGreetings();

// The loaded greeting with this id, or none.
const Greeting* FindGreeting(int id);

// The ids as a sentence says them: "1, 2, 3 or 4".
std::string GreetingIdsInWords();
