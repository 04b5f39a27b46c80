// Text turned into glyphs: split into runs by face, script and direction, each
// run shaped by HarfBuzz in its own face. Shaping happens once, in units of the
// type size (em): without hinting a face's layout scales linearly, so one shaping
// measures a text at every size that fitting it tries.
//
// The face of each character is decided per grapheme cluster: an emoji sequence
// (keycap, flag, ZWJ sequence, skin tone, a character with the emoji selector)
// goes whole to the colour face, which shapes it into its one glyph for it;
// any other cluster takes the first face that has its base character, and its
// marks and selectors stay with it where that face has them.
#pragma once

#include <cstdint>
#include <vector>

#include <QString>

class DesignFaces;
struct hb_buffer_t;
struct hb_language_impl_t;

struct ShapedGlyph {
    std::uint32_t glyph = 0;
    float advance = 0;      // in em
    float xOffset = 0;      // from the pen, in em
    float yOffset = 0;      // from the baseline, in em, upwards
    std::uint32_t cluster = 0;  // where its characters start in the text, in UTF-16 units
};

struct ShapedRun {
    std::size_t face = 0;   // index into the coverage's faces
    std::uint8_t level = 0; // bidirectional embedding level: odd reads right to left
    qsizetype from = 0;     // the run's characters, in UTF-16 units
    qsizetype to = 0;
    std::vector<ShapedGlyph> glyphs;  // left to right as drawn
};

struct ShapedText {
    std::vector<ShapedRun> runs;  // in the order of the text
    // The advance of each UTF-16 unit's cluster, counted at the unit where the
    // cluster starts, in em; one more entry than the text has units.
    std::vector<float> advanceBefore;  // advanceBefore[i]: the advance of text[0, i)
    // Whether a line that starts or ends at a UTF-16 unit may shape otherwise
    // than the whole text does there (HarfBuzz's unsafe-to-break): only such a
    // line needs shaping anew to know its width. One more entry than units.
    std::vector<bool> unsafeToBreak;
    bool rightToLeft = false;          // the paragraph's direction, from its first strong character
    float Width() const { return advanceBefore.empty() ? 0.0F : advanceBefore.back(); }
};

// The HarfBuzz buffer a drawing thread shapes every run in, made once.
class ShapingBuffer {
public:
    ShapingBuffer();
    ~ShapingBuffer();
    ShapingBuffer(const ShapingBuffer&) = delete;
    ShapingBuffer& operator=(const ShapingBuffer&) = delete;

    // The buffer, empty, made anew if memory ran short last time.
    hb_buffer_t* Emptied();
    const hb_language_impl_t* Chinese() const { return chinese_; }

private:
    hb_buffer_t* buffer_;
    const hb_language_impl_t* chinese_;  // the language names are shaped in
};

// `text` shaped in the faces of `faces`; characters no face has draw nothing.
ShapedText ShapeText(const QString& text, const DesignFaces& faces, ShapingBuffer& buffer);

// The runs as they are seen from left to right (rule L2 of the bidirectional
// algorithm applied to runs).
std::vector<const ShapedRun*> VisualOrder(const ShapedText& shaped);
