#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Fixing words as they are typed: `typed` (a character a key gave) was just
// typed after `before` (UTF-8, the text before it, a line or so). When it ends
// a word that should change: where the word starts in `before` (it runs to the
// end) and what replaces it; nothing leaves the word as it is.
struct WordFix {
    std::size_t start = 0;
    std::string replacement;
};
using WordFixer = std::function<std::optional<WordFix>(std::string_view before, std::string_view typed)>;
