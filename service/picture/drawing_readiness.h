// What the service checks once at start, before it takes any client: that the
// faces the designs are drawn with are installed, and that a test picture of
// every design really shows its name and its sentence. A service without its
// fonts would otherwise answer every picture with empty boxes.
#pragma once

#include <string>
#include <vector>

struct DrawingReadiness {
    // Each design's own face: without it the sentence has no face of its own.
    std::vector<std::string> missingFaces;
    // Stand-ins for characters the design's face lacks, each with what names
    // lose without it ("Noto Color Emoji (emoji)").
    std::vector<std::string> missingOptionalFaces;
    // Why the test pictures fail, when they do.
    std::string drawingProblem;

    bool Ready() const { return missingFaces.empty() && drawingProblem.empty(); }
};

class Renderer;

// Draws a few pictures with `renderer`: call it once, at start.
DrawingReadiness CheckDrawingReadiness(Renderer& renderer);
