// One line per answered request: method, path, status, body bytes, milliseconds.
// Names are personal data and never reach the log: of a picture's query only the
// template number is written, and the name as a keyed hash.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "service/core/parsed_request.h"

struct RequestRecord {
    std::string_view method;  // "-" when the request could not be read
    std::string_view target;  // "-" likewise
    unsigned status = 0;
    std::size_t bodyBytes = 0;
    double milliseconds = 0;
    // Turned away with 503 at the server's connection limit before a request was read.
    bool atConnectionLimit = false;
    // The target as read once for the answer; null when no request was read.
    const ParsedRequest* request = nullptr;

    // What the metrics count the request under.
    Route CountedRoute() const
    {
        if (atConnectionLimit) return Route::ConnectionLimit;
        return request != nullptr ? request->route : Route::Unknown;
    }
};

// Stands in for names in the log: the same name gives the same 16 hexadecimal
// digits as long as the key lives, and nobody without the key can tell which
// name they stand for, or try likely names against them. The key is made at
// random for each run and kept in memory only, so hashes from two runs cannot
// be joined either.
class NamePseudonyms {
public:
    static constexpr std::size_t kKeyBytes = 16;
    using Key = std::array<unsigned char, kKeyBytes>;

    NamePseudonyms();  // a fresh random key
    explicit NamePseudonyms(const Key& key);
    ~NamePseudonyms();
    NamePseudonyms(const NamePseudonyms&) = delete;
    NamePseudonyms& operator=(const NamePseudonyms&) = delete;

    std::string Of(std::string_view text) const;

private:
    Key key_{};
};

// "GET /healthz 200 3 bytes 0.12 ms" and a newline. A picture request is written
// as "GET /zb/hf/toutu.php id=1 name=<hash> 200 ..." (the name decoded and
// normalised first, so that equal pictures share a hash; "-" when it is
// missing, "id=?" when the id is no number); any other query only as
// "query=<hash>". A connection turned away at the connection limit is written
// "- - 503 5 bytes 0.02 ms connection_limit". Bytes outside printable ASCII in the method or path are
// written as \xHH, so no request can forge log lines.
std::string FormatLogLine(const RequestRecord& record, const NamePseudonyms& names);

// Writes the line (or lines) with one write() call when the sink takes it, so
// that lines from several threads never interleave. A non-blocking sink that is
// full is waited for, up to a second in all; what it takes in part is
// finished. Returns how many bytes reached the sink: fewer when it failed
// (EPIPE) or stayed full.
std::size_t WriteLogLine(int fd, std::string_view line);
