#pragma once
#include <QString>

#include <string>
#include <string_view>

// Paths are the file system's bytes; Qt's widgets hold them as QString, where
// a byte that is not UTF-8 becomes U+FFFD and the name no longer leads to
// its file.

// How a chooser shows the path.
QString ShownPath(std::string_view path);

// The bytes of the path a chooser returned. A part of it that holds U+FFFD is
// looked up among its folder's entries: the one entry that reads the same is
// the file meant. A part that matches no entry (a new name) is taken as
// UTF-8. Throws CommandError when several entries read the same.
std::string FileSystemPath(const QString& shown);
