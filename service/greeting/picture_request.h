// What a picture is asked for with: which greeting, which name, at which scale,
// whether as the card that link previews show, and in which format.
// Both the HTTP side, which reads it from a query, and the drawing side, which
// draws it, speak of pictures in these terms.
#pragma once

#include <string>
#include <string_view>

#include "service/greeting/greetings.h"
#include "service/greeting/picture_format.h"

// The most characters of a name that a picture shows: two lines at the smallest
// type size hold fewer. The web page's name field takes no more.
inline constexpr int kMaxNameCharacters = 120;

// Scale 2 is the same picture drawn with twice the pixels each way, for
// screens with more than one device pixel to a CSS pixel.
inline constexpr int kLargestPictureScale = 2;

// A card is the picture for link previews: chats and social sites crop what
// they show to 1.91:1, which would cut the 2.61:1 picture's ends off, so a
// card holds the whole picture on a canvas of that shape.
inline constexpr int kCardWidth = 1200;
inline constexpr int kCardHeight = 630;

struct PictureRequest {
    int templateId = 1;  // a loaded design's id (greetings.h)
    std::string name;    // UTF-8, without control characters or outer spaces; may be empty
    int scale = 1;       // 1 or kLargestPictureScale; 1 for a card
    bool card = false;   // kCardWidth by kCardHeight, whatever the scale
    PictureFormat format = PictureFormat::kJpeg;

    bool operator==(const PictureRequest&) const = default;
};

// Control characters become spaces, runs of spaces become one, and outer spaces go:
// they would draw nothing or boxes, and so equal names share one cached picture.
std::string NormalizeName(std::string_view utf8);
