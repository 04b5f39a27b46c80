// A request's target, read once as its head arrives: where it leads and what its
// query says. The answer, the log line and the metrics all read this one value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/core/routes.h"
#include "service/greeting/picture_format.h"

// One value a query gives a key.
struct QueryValue {
    std::string sent;                    // as sent, still percent-encoded
    std::optional<std::string> decoded;  // none when its percent escapes are malformed
};

// What stops a query from being read strictly, at the first pair that shows it.
struct QueryFault {
    enum class Kind { MalformedEscape, RepeatedKey };
    Kind kind = Kind::MalformedEscape;
    std::string key;  // the key given twice
};

struct ParsedRequest {
    Route route = Route::Unknown;
    std::string path;                  // without scheme, host and query
    std::optional<std::string> query;  // the part after "?" as sent; none without a "?"

    // The keys the service reads, each with every value the query gives it, in
    // the order sent. Keys match once percent-decoded; all other keys are skipped.
    std::vector<QueryValue> id;
    std::vector<QueryValue> name;
    std::vector<QueryValue> scale;
    std::vector<QueryValue> card;

    // What a picture is sent as. No query names a format (the window and every
    // saved link take JPEG), so parsing leaves it be; a server that sends
    // another sets it here before answering.
    PictureFormat format = PictureFormat::kJpeg;

    std::optional<QueryFault> fault;
    bool malformedEscape = false;  // in any key or value, read by the service or not
};

// Splits "path?query" (proxies may send the absolute form "http://host/path?query":
// only the path and query count), routes the path and reads the query's
// "key=value" pairs, separated by "&".
ParsedRequest ParseRequestTarget(std::string_view target);
