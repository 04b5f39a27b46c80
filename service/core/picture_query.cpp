#include "service/core/picture_query.h"

#include "service/core/utf8.h"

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
    if (text.size() != 1 || text[0] < '1' || text[0] > '0' + kLargestPictureScale) return std::nullopt;
    return text[0] - '0';
}

}  // namespace

std::optional<int> TemplateIdOf(std::string_view text)
{
    if (text.size() != 1 || text[0] < '1' || text[0] > '0' + kTemplateCount) return std::nullopt;
    return text[0] - '0';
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
    const std::optional<int> scale = request.scale.empty() ? 1 : ScaleOf(*request.scale.front().decoded);
    if (!scale) return Problem("The scale must be 1 or 2.");
    return PictureQuery{PictureRequest{*templateId, NormalizeName(name), *scale}, {}};
}

std::string NormalizeName(std::string_view utf8)
{
    std::string normalized;
    normalized.reserve(utf8.size());
    bool pendingSpace = false;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        bool blank = byte <= 0x20 || byte == 0x7F;
        // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F in UTF-8.
        const bool c1Control = byte == 0xC2 && i + 1 < utf8.size() &&
                               static_cast<unsigned char>(utf8[i + 1]) <= 0x9F &&
                               static_cast<unsigned char>(utf8[i + 1]) >= 0x80;
        if (c1Control) {
            blank = true;
            ++i;
        }
        if (blank) {
            pendingSpace = !normalized.empty();
            continue;
        }
        if (pendingSpace) normalized.push_back(' ');
        pendingSpace = false;
        normalized.push_back(static_cast<char>(byte));
    }
    return normalized;
}
