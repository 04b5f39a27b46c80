// The query of a picture request: which template, which name to draw, and at
// which scale or as a card.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "service/core/parsed_request.h"
#include "service/greeting/picture_request.h"

// Either a request, or a short English sentence saying what is wrong with the query.
struct PictureQuery {
    std::optional<PictureRequest> request;
    std::string problem;
};

// Reads "id=N&name=V" with an optional "&scale=S" or "&card=1" strictly: id
// and name are required, each key may appear once, scale must be 1 or 2, card
// must be 1 and comes without a scale (a card has one size), and every percent
// escape of the query must be well formed.
PictureQuery ReadPictureQuery(const ParsedRequest& request);

// A positive whole number in decimal, as an id is written ("12", never "012",
// "+12" or "1.0"), if the text is one.
std::optional<int> DecimalIdOf(std::string_view text);

// The greeting a text names by its id, if it names one.
std::optional<int> TemplateIdOf(std::string_view text);
