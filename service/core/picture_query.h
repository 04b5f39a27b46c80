// The query of a picture request: which template, which name to draw, and at
// which scale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "service/core/greetings.h"
#include "service/core/parsed_request.h"

// The most characters of a name that a picture shows: two lines at the smallest
// type size hold fewer. The web page's name field takes no more.
inline constexpr int kMaxNameCharacters = 120;

// Scale 2 is the same picture drawn with twice the pixels each way, for
// screens with more than one device pixel to a CSS pixel.
inline constexpr int kLargestPictureScale = 2;

struct PictureRequest {
    int templateId = 1;  // 1 to kTemplateCount
    std::string name;    // UTF-8, without control characters or outer spaces; may be empty
    int scale = 1;       // 1 or kLargestPictureScale

    bool operator==(const PictureRequest&) const = default;
};

// Either a request, or a short English sentence saying what is wrong with the query.
struct PictureQuery {
    std::optional<PictureRequest> request;
    std::string problem;
};

// Reads "id=N&name=V" with an optional "&scale=S" strictly: id and name are
// required, each of the three keys may appear once, scale must be 1 or 2, and
// every percent escape of the query must be well formed.
PictureQuery ReadPictureQuery(const ParsedRequest& request);

// The template a text names ("1" to "4"), if it names one.
std::optional<int> TemplateIdOf(std::string_view text);

// Control characters become spaces, runs of spaces become one, and outer spaces go:
// they would draw nothing or boxes, and so equal names share one cached picture.
std::string NormalizeName(std::string_view utf8);
