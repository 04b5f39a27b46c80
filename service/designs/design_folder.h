// The designs directory: one folder per design, each with its design.toml and
// its art, read and checked when the service starts. A fifth design is one more
// folder; nothing is compiled.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "service/designs/design_art.h"
#include "service/greeting/design_description.h"
#include "service/greeting/greetings.h"
#include "service/greeting/picture_request.h"

inline constexpr int kDesignArtWidth = kDesignWidth * kDesignArtScale;
inline constexpr int kDesignArtHeight = kDesignHeight * kDesignArtScale;
// The card's canvas at the art's scale: the picture's width and the height of
// the card's shape (within a pixel).
inline constexpr int kDesignCardArtHeight = (kDesignArtWidth * kCardHeight + kCardWidth / 2) / kCardWidth;

struct LoadedDesign {
    std::string folder;  // the design's folder, as found in the directory
    DesignDescription description;
    DesignPixels art;    // kDesignArtWidth by kDesignArtHeight; empty when only its header was read
};

// How much of the art to read: at start only the PNGs' headers (the pixels
// are read by the renderer, beside the rest of the start: ReadArt); a check
// reads every pixel.
enum class ArtReading { kHeadersOnly, kEverything };

struct DesignsReading {
    std::vector<LoadedDesign> designs;  // by id
    std::string fault;                  // "DIR/7-tanabata/design.toml: line 4: ..."; empty when all are good
};

// Every folder in `directory` (those whose names start with '.' aside) is a
// design; a plain file there is passed over. The first fault found is told,
// naming the file, and no designs are given then: one bad design stops them all.
DesignsReading ReadDesigns(const std::string& directory, ArtReading reading = ArtReading::kHeadersOnly);

// The greetings of the designs, for the HTTP side (greetings.h).
std::vector<Greeting> GreetingsOf(const std::vector<LoadedDesign>& designs);

// The art of a design read before, whole (`fault` names the file when it
// cannot be read).
DesignArtReading ReadArt(const LoadedDesign& design);

// The card's art of a design read before, whole; empty pixels when it has
// none or it cannot be read (`fault` then says why, when there was one).
DesignArtReading ReadCardArt(const LoadedDesign& design);
