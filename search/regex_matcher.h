#pragma once
#include "search_internal.h"

#include <memory>
#include <string>
#include <string_view>

namespace search_detail {

// A PCRE2 pattern (see text_search.h). On a compile error the matcher finds
// nothing and `error` says why.
std::unique_ptr<Matcher> MakeRegexMatcher(std::string_view pattern, const SearchOptions& options, std::string& error);

} // namespace search_detail
