/*
 * Maps a request path to its Route by an exact match against the four fixed paths, then against
 * the compiled-in page files, and names each route for metric labels.
 */
#include "service/core/routes.h"

#include "service/core/page_files.h"

namespace {

struct RouteEntry {
    std::string_view path;
    Route route;
};

constexpr RouteEntry kRoutes[] = {
    {kPagePath, Route::Page},
    {kPicturePath, Route::Picture},
    {kHealthPath, Route::Health},
    {kMetricsPath, Route::Metrics},
};

}  // namespace

Route RouteOf(std::string_view path)
{
    for (const RouteEntry& entry : kRoutes) {
        if (entry.path == path) return entry.route;
    }
    // The page's files come from the bundle compiled in.
    if (FindPageFile(path) != nullptr) return Route::PageFile;
    return Route::Unknown;
}

std::string_view RouteLabel(Route route)
{
    switch (route) {
    case Route::Page: return "page";
    case Route::PageFile: return "page_file";
    case Route::Picture: return "picture";
    case Route::Health: return "health";
    case Route::Metrics: return "metrics";
    case Route::ConnectionLimit: return "connection_limit";
    // Unknown falls through to the same "other" label as any value outside the listed enumerators.
    case Route::Unknown: break;
    }
    return "other";
}
