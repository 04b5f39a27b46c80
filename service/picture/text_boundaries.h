// Where a text's grapheme clusters end and where a line may break, by Unicode's
// rules (UAX #29 and #14) as ICU implements them. Positions are in UTF-16 units
// from the start, each after a boundary, the text's end included; none at 0.
//
// ICU's iterators are opened once and given each text in turn: opening one
// costs about ten times what finding a name's boundaries does. So one drawing
// thread keeps one TextBoundaries, and it is not for several threads at once.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

struct UBreakIterator;

class TextBoundaries {
public:
    TextBoundaries();
    ~TextBoundaries();
    TextBoundaries(const TextBoundaries&) = delete;
    TextBoundaries& operator=(const TextBoundaries&) = delete;

    std::vector<std::size_t> GraphemeEnds(std::u16string_view text);
    std::vector<std::size_t> LineBreakOpportunities(std::u16string_view text);

private:
    struct Close {
        void operator()(UBreakIterator* iterator) const;
    };
    using Iterator = std::unique_ptr<UBreakIterator, Close>;
    static std::vector<std::size_t> Boundaries(UBreakIterator* iterator, std::u16string_view text);

    Iterator graphemes_;
    Iterator lines_;
};
