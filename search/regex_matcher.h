#pragma once
#include "search_internal.h"

#include <memory>
#include <string>
#include <string_view>

namespace search_detail {

// A PCRE2 pattern (see text_search.h). On a compile error the matcher finds
// nothing and `error` says why.
std::unique_ptr<Matcher> MakeRegexMatcher(std::string_view pattern, const SearchOptions& options, std::string& error);

// Whether a match of the pattern might hold a line break or needs to know
// where the text ends (erring towards yes). When not, the search reads the
// text in windows that end after a line break; else it needs partial matching.
bool MayMatchLineBreak(std::string_view pattern);

} // namespace search_detail
