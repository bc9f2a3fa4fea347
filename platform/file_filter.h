#pragma once
#include "text.h"

#include <string_view>
#include <vector>

// One choice of a file chooser's filter list.
struct FileFilterEntry {
    UiText description;
    std::vector<std::string> patterns; // wildcards: * and ?
    friend bool operator==(const FileFilterEntry&, const FileFilterEntry&) = default;
};

// Reads a filter list in the "description|pattern|description|pattern" form;
// a pattern part may hold several patterns separated by ';'. Wildcards match
// as on Windows: "*.*" matches every name, "name.*" also matches "name".
// Nothing is refused, so that a malformed filter still lists files: empty
// parts (stray bars) are skipped, a description left without a pattern lists
// every file, a lone pattern is its own description. Never empty.
std::vector<FileFilterEntry> ParseFileFilter(std::string_view filter);

// The entry as a Qt chooser takes it: "description (pattern pattern)".
// Characters Qt's filter syntax cannot carry in a pattern become '?'.
UiText ChooserFilterText(const FileFilterEntry& entry);
