// The one table of what the service answers where. The request handler answers
// by it and the metrics count by it, so both always agree on what a path is.
#pragma once

#include <string_view>

inline constexpr std::string_view kPagePath = "/";
inline constexpr std::string_view kPicturePath = "/zb/hf/toutu.php";
inline constexpr std::string_view kHealthPath = "/healthz";
inline constexpr std::string_view kMetricsPath = "/metrics";

enum class Route {
    Page,       // the web page, "/" with or without a query
    PageFile,   // a style sheet or script of the page, under its versioned name
    Picture,    // a greeting picture
    Health,     // the health check
    Metrics,    // the counters for Prometheus
    ConnectionLimit,  // not a path: a connection turned away at the limit before its request was read
    Unknown,    // anything else: 404
};
inline constexpr int kRouteCount = static_cast<int>(Route::Unknown) + 1;

// Where a path leads.
Route RouteOf(std::string_view path);

// A short name for metric labels: "page", "page_file", "picture", "health",
// "metrics", "connection_limit", "other".
std::string_view RouteLabel(Route route);
