// The Date header: when an answer was made, in the one form HTTP/1.1 senders use
// (IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT").
#pragma once

#include <ctime>
#include <string>
#include <string_view>

std::string FormatHttpDate(std::time_t when);

// Now, formatted at most once a second on each thread: every answer asks.
// Valid on the calling thread until its next call.
std::string_view HttpDateNow();
