#pragma once
#include "search_internal.h"

#include <memory>
#include <string_view>

namespace search_detail {

// A literal pattern (see text_search.h): the pattern as typed and, with
// OtherLayout, as the other layout's keys give it.
std::unique_ptr<Matcher> MakeLiteralMatcher(std::string_view pattern, const SearchOptions& options);

} // namespace search_detail
