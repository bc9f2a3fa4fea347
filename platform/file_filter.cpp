/*
 * Turns a "description|pattern" filter string into entries, and an entry into the text a Qt
 * chooser takes. ParseFileFilter splits at bars, pairs the parts that are not blank and hands each
 * pattern part to PatternsOf, which splits it again at semicolons. The helpers work on views into
 * the caller's string, and the patterns are copied out of it into the entries.
 */
#include "file_filter.h"

#include <algorithm>

namespace {

std::string_view Trimmed(std::string_view text)
{
    // For "  *.c " first is 2 and the last character kept is at 4, so 4 - 2 + 1 = 3 characters
    // remain. Text of blanks alone gives an empty view.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string_view> Split(std::string_view text, char separator)
{
    // Gives at least one part and keeps the empty ones: "a;;b" gives "a", "" and "b". The callers
    // drop what is blank.
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

void AddPattern(std::vector<std::string>& patterns, std::string pattern)
{
    // Keeps the order and the first of equal patterns, so "*.*;*" ends up as a single "*".
    if (std::find(patterns.begin(), patterns.end(), pattern) == patterns.end()) patterns.push_back(std::move(pattern));
}

std::vector<std::string> PatternsOf(std::string_view part)
{
    std::vector<std::string> patterns;
    for (std::string_view pattern : Split(part, ';')) {
        pattern = Trimmed(pattern);
        if (pattern.empty()) continue;
        // On Windows "name.*" also matches "name" without any extension.
        if (pattern.size() > 2 && pattern.ends_with(".*")) {
            const std::string_view stem = pattern.substr(0, pattern.size() - 2);
            if (stem == "*") {
                AddPattern(patterns, "*");
                continue;
            }
            AddPattern(patterns, std::string(pattern));
            AddPattern(patterns, std::string(stem));
            continue;
        }
        AddPattern(patterns, std::string(pattern));
    }
    // A part such as " ; " holds no pattern; "*" lets its entry still list files.
    if (patterns.empty()) patterns.push_back("*");
    return patterns;
}

bool HasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

// Qt reads the patterns from the last parentheses, split at spaces, and only
// when they hold these characters; '[' and ']' would open a character class
// where Windows matches them literally.
bool QtPatternChar(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("_.,*?+#-@{}/!<>$%&=^~:").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string QtPattern(std::string_view pattern)
{
    // A character outside ASCII gives one '?', from its first byte: "é.c" becomes "?.c", and
    // "[a].c" becomes "?a?.c".
    std::string out;
    for (const char ch : pattern) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80 && c < 0xC0) continue; // rest of a UTF-8 character: '?' stands for all of it
        out += QtPatternChar(c) ? ch : '?';
    }
    return out;
}

UiText QtDescription(std::string_view description)
{
    // The test looks at what was written, not at what was read, so ";;;" becomes "; ;" and no two
    // semicolons stay adjacent.
    UiText out;
    for (const char ch : description) {
        const auto c = static_cast<unsigned char>(ch);
        // Qt splits filter lists at ";;" and newlines when it selects one.
        if (c < 0x20 || (ch == ';' && !out.empty() && out.back() == ';')) out += ' ';
        else out += ch;
    }
    return out;
}

} // namespace

std::vector<FileFilterEntry> ParseFileFilter(std::string_view filter)
{
    // Empty parts come from stray bars; pairing skips them.
    std::vector<std::string_view> parts;
    for (std::string_view part : Split(filter, '|'))
        if (!Trimmed(part).empty()) parts.push_back(part);

    std::vector<FileFilterEntry> entries;
    std::size_t i = 0;
    // With "Text|*.txt|All" the loop takes one pair and stops at i = 2; the leftover "All" has no
    // wildcard and gets "*".
    for (; i + 1 < parts.size(); i += 2) entries.push_back({UiText(parts[i]), PatternsOf(parts[i + 1])});
    if (i < parts.size()) {
        const std::string_view last = parts[i];
        entries.push_back({UiText(last), HasWildcard(last) ? PatternsOf(last) : std::vector<std::string>{"*"}});
    }
    if (entries.empty()) entries.push_back({"*", {"*"}});
    return entries;
}

UiText ChooserFilterText(const FileFilterEntry& entry)
{
    UiText text = QtDescription(entry.description) + " (";
    for (std::size_t i = 0; i < entry.patterns.size(); ++i) {
        if (i > 0) text += ' ';
        text += QtPattern(entry.patterns[i]);
    }
    return text + ")";
}
