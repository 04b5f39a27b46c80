/*
 * Splits an If-None-Match value at commas, trims spaces and tabs from each entry, strips a leading
 * W/, and matches on "*" or an exact tag.
 */
#include "service/core/entity_tag.h"

namespace {

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

bool MatchesEntityTag(std::string_view ifNoneMatch, std::string_view entityTag)
{
    while (!ifNoneMatch.empty()) {
        const std::size_t comma = ifNoneMatch.find(',');
        std::string_view candidate = Trim(ifNoneMatch.substr(0, comma));
        // With no comma left, this entry was the last one, so the loop ends after it.
        ifNoneMatch = comma == std::string_view::npos ? std::string_view{} : ifNoneMatch.substr(comma + 1);
        if (candidate.substr(0, 2) == "W/") candidate.remove_prefix(2);
        if (candidate == "*" || candidate == entityTag) return true;
    }
    return false;
}
