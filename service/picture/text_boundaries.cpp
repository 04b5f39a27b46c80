/*
 * Finds where grapheme clusters end and where lines may break in UTF-16 text, using ICU break
 * iterators opened once per object in the root locale and handed each text in turn. Both public
 * calls share one routine that sets the text and collects every boundary after the start. A failed
 * open or setText yields only the text's end.
 */
#include "service/picture/text_boundaries.h"

#include <unicode/ubrk.h>

namespace {

// Returns null when ICU reports a failure, so every user of the iterator must test for null.
UBreakIterator* Opened(UBreakIteratorType type)
{
    UErrorCode status = U_ZERO_ERROR;
    // The root locale: a name's breaks must not depend on the server's locale.
    UBreakIterator* iterator = ubrk_open(type, "", nullptr, 0, &status);
    if (U_FAILURE(status)) {
        ubrk_close(iterator);
        return nullptr;
    }
    return iterator;
}

}  // namespace

void TextBoundaries::Close::operator()(UBreakIterator* iterator) const
{
    ubrk_close(iterator);
}

TextBoundaries::TextBoundaries() : graphemes_(Opened(UBRK_CHARACTER)), lines_(Opened(UBRK_LINE)) {}

TextBoundaries::~TextBoundaries() = default;

std::vector<std::size_t> TextBoundaries::GraphemeEnds(std::u16string_view text)
{
    return Boundaries(graphemes_.get(), text);
}

std::vector<std::size_t> TextBoundaries::LineBreakOpportunities(std::u16string_view text)
{
    return Boundaries(lines_.get(), text);
}

std::vector<std::size_t> TextBoundaries::Boundaries(UBreakIterator* iterator, std::u16string_view text)
{
    std::vector<std::size_t> found;
    // Empty text gives an empty list, never one holding 0.
    if (text.empty()) return found;
    UErrorCode status = U_ZERO_ERROR;
    if (iterator) ubrk_setText(iterator, text.data(), static_cast<int32_t>(text.size()), &status);
    if (!iterator || U_FAILURE(status)) {
        // Without ICU's data no boundary is known inside the text: it stays whole.
        found.push_back(text.size());
        return found;
    }
    // Setting the text rewinds to position 0, so the first boundary found lies past the start:
    // "ab" split into graphemes gives 1, then 2.
    for (int32_t at = ubrk_next(iterator); at != UBRK_DONE; at = ubrk_next(iterator)) {
        found.push_back(static_cast<std::size_t>(at));
    }
    return found;
}
