#include "service/core/http_date.h"

#include <array>
#include <cstdio>

namespace {

// Into `text`, which holds the longest date and its end; the length written.
std::size_t FormatInto(std::time_t when, std::array<char, 40>& text)
{
    // Names of our own: strftime's follow the locale.
    static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm parts{};
    if (::gmtime_r(&when, &parts) == nullptr || parts.tm_year + 1900 > 9999) {
        // A clock that far off is none: the start of the epoch rather than a malformed date.
        const std::time_t epoch = 0;
        ::gmtime_r(&epoch, &parts);
    }
    const int length = std::snprintf(text.data(), text.size(), "%s, %02d %s %04d %02d:%02d:%02d GMT",
                                     kDays[static_cast<std::size_t>(parts.tm_wday)], parts.tm_mday,
                                     kMonths[static_cast<std::size_t>(parts.tm_mon)], parts.tm_year + 1900,
                                     parts.tm_hour, parts.tm_min, parts.tm_sec);
    return length > 0 ? static_cast<std::size_t>(length) : 0;
}

}  // namespace

std::string FormatHttpDate(std::time_t when)
{
    std::array<char, 40> text{};
    return std::string(text.data(), FormatInto(when, text));
}

std::string_view HttpDateNow()
{
    thread_local std::time_t formattedFor = -1;
    thread_local std::array<char, 40> text{};
    thread_local std::size_t length = 0;
    const std::time_t now = std::time(nullptr);
    if (now != formattedFor) {
        length = FormatInto(now, text);
        formattedFor = now;
    }
    return {text.data(), length};
}
