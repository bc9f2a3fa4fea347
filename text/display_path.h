#pragma once
#include "text.h"

#include <string_view>

// A file's path is kept as the file system's bytes from end to end: a name
// in an old code page is still the name of its file. Shown to the user, the
// bytes that are not UTF-8 appear as \xHH, and a backslash as \\ only where
// it would otherwise read as such an escape.
UiText DisplayPath(std::string_view path);
