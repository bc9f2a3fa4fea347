#pragma once
#include <string>

// Adds `path` to the desktop's list of recent files
// ($XDG_DATA_HOME/recently-used.xbel, which file choosers and menus of the
// desktop show), under the program's name; GLib's GBookmarkFile keeps the
// format. Nothing is reported: the list is the desktop's convenience.
void AddToDesktopRecentFiles(const std::string& path);
