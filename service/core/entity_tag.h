// Conditional requests: whether an If-None-Match header names an entity tag.
#pragma once

#include <string_view>

// Compares weakly, as If-None-Match does: W/"x" matches "x"; "*" matches anything.
bool MatchesEntityTag(std::string_view ifNoneMatch, std::string_view entityTag);
