/*
 * Checks a ParsedRequest's picture keys in a fixed order and builds a PictureRequest, or the
 * sentence naming the first problem met. It relies on the parser's fault: with none, every value
 * is decoded and each key holds at most one value, so front() is safe.
 */
#include "service/core/picture_query.h"

#include <charconv>
#include <system_error>

#include "service/greeting/utf8.h"

namespace {

PictureQuery Problem(std::string text)
{
    return PictureQuery{std::nullopt, std::move(text)};
}

std::string FaultText(const QueryFault& fault)
{
    switch (fault.kind) {
    case QueryFault::Kind::MalformedEscape: break;
    case QueryFault::Kind::RepeatedKey: return "The key " + fault.key + " appears more than once.";
    }
    return "The query holds a malformed percent escape.";
}

std::optional<int> ScaleOf(std::string_view text)
{
    // Accepts one digit from 1 to kLargestPictureScale. "01" and "1.0" are refused by their
    // length.
    if (text.size() != 1 || text[0] < '1' || text[0] > '0' + kLargestPictureScale) return std::nullopt;
    return text[0] - '0';
}

}  // namespace

std::optional<int> DecimalIdOf(std::string_view text)
{
    // Digits only, no sign, no leading zero, few enough to fit: one spelling per id.
    if (text.empty() || text.size() > 9 || text[0] < '1' || text[0] > '9') return std::nullopt;
    int id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    // Rejects trailing text such as "12a", where from_chars stops early without an error.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return id;
}

std::optional<int> TemplateIdOf(std::string_view text)
{
    const std::optional<int> id = DecimalIdOf(text);
    if (!id) return std::nullopt;
    // A well-formed id still fails unless FindGreeting knows it.
    return FindGreeting(*id) ? id : std::nullopt;
}

PictureQuery ReadPictureQuery(const ParsedRequest& request)
{
    // Without a fault every value is decoded and no key is given twice.
    if (request.fault) return Problem(FaultText(*request.fault));
    if (request.id.empty()) return Problem("The key id is missing.");
    if (request.name.empty()) return Problem("The key name is missing.");
    const std::optional<int> templateId = TemplateIdOf(*request.id.front().decoded);
    if (!templateId) return Problem("The template id must be " + GreetingIdsInWords() + ".");
    const std::string& name = *request.name.front().decoded;
    if (!IsValidUtf8(name)) return Problem("The name is not valid UTF-8.");
    // An absent scale means 1.
    const std::optional<int> scale = request.scale.empty() ? 1 : ScaleOf(*request.scale.front().decoded);
    if (!scale) return Problem("The scale must be 1 or 2.");
    const bool card = !request.card.empty();
    // Any card key turns the card on, and its value must then be exactly "1".
    if (card && *request.card.front().decoded != "1") {
        return Problem("The card must be 1, for the " + std::to_string(kCardWidth) + "x" +
                       std::to_string(kCardHeight) + " picture of link previews.");
    }
    // Even "scale=1" is refused beside a card.
    if (card && !request.scale.empty()) return Problem("A card has one size: card and scale cannot go together.");
    // The name is normalized only after the UTF-8 check. The format is taken from the request, not
    // the query.
    return PictureQuery{PictureRequest{*templateId, NormalizeName(name), *scale, card, request.format}, {}};
}
