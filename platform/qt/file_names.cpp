/*
 * Converts paths between the file system's bytes and the QString a chooser shows. ShownPath
 * decodes; FileSystemPath goes back, and where a part was decoded with loss it lists the folder
 * and has EntriesReadingAs decode each entry the same way to find the match.
 */
#include "file_names.h"

#include "command_error.h"
#include "display_path.h"

#include <QFile>

#include <memory>
#include <vector>

#include <dirent.h>

QString ShownPath(std::string_view path)
{
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

namespace {

std::vector<std::string> EntriesReadingAs(const std::string& folder, const QString& name)
{
    std::vector<std::string> found;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()), ::closedir);
    // A folder that cannot be opened yields no matches, so the caller encodes the part as it
    // stands.
    if (!dir) return found;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string bytes(entry->d_name);
        if (ShownPath(bytes) == name) found.push_back(bytes);
    }
    return found;
}

} // namespace

std::string FileSystemPath(const QString& shown)
{
    if (!shown.contains(QChar::ReplacementCharacter)) return QFile::encodeName(shown).toStdString();
    std::string path;
    const QStringList parts = shown.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const std::string folder = path;
        if (i > 0) path += '/';
        const QString& part = parts[i];
        if (!part.contains(QChar::ReplacementCharacter)) {
            path += QFile::encodeName(part).toStdString();
            continue;
        }
        // Earlier parts are already real bytes here, so the folder can be opened: for "/tmp/caf"
        // plus U+FFFD the folder is "/tmp", and an entry of "caf" plus the byte E9 matches.
        const std::vector<std::string> found = EntriesReadingAs(i == 0 ? "." : (folder.empty() ? "/" : folder), part);
        if (found.size() > 1)
            throw CommandError("Cannot tell which file is meant: several names in " +
                               DisplayPath(folder.empty() ? "/" : folder) + " read as " + part.toStdString());
        path += found.empty() ? QFile::encodeName(part).toStdString() : found.front();
    }
    return path;
}
