// What a design's text file (design.toml) says: the greeting's id and message,
// where and how the text sits, and the names of its art. Read and checked
// here; the art itself is read by service/designs/. No pixels.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The picture's own area, in the units a design is laid out in (its art is
// drawn at twice this: kDesignArtScale).
inline constexpr int kDesignWidth = 752;
inline constexpr int kDesignHeight = 288;
inline constexpr int kDesignArtScale = 2;

// The largest id a query can spell (nine digits).
inline constexpr int kLargestDesignId = 999'999'999;

struct DesignColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
    friend bool operator==(const DesignColour&, const DesignColour&) = default;
};

struct DesignBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const DesignBox&, const DesignBox&) = default;
};

struct DesignDescription {
    int id = 0;
    std::string message;             // UTF-8, "嫁给我吧" and so on
    std::string art;                 // file beside design.toml, kDesignWidth by kDesignHeight at kDesignArtScale
    std::optional<std::string> cardArt;  // the link-preview card's canvas; else the art, mirrored at its edges
    std::vector<std::string> faces;  // preferred first; the service's stand-ins follow
    DesignBox textBox;               // the name and the message are centred in it
    int messageSize = 54;            // message size under a name at full size
    int soloMessageSize = 100;       // message size when there is no name
    DesignColour nameColour;
    DesignColour messageColour;
    DesignColour shadowColour;
    std::array<double, 2> shadowOffset{};
};

// A design file read: its description, or what is wrong with it ("line 3:
// unknown key \"colour\"").
struct DesignFileReading {
    std::optional<DesignDescription> description;
    std::string fault;
};

DesignFileReading ReadDesignFile(std::string_view text);
