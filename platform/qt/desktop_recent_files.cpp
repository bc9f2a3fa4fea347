#include "desktop_recent_files.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QStandardPaths>

#include <glib.h>

void AddToDesktopRecentFiles(const std::string& path)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder)) return;
    const QByteArray list = QFile::encodeName(folder + QStringLiteral("/recently-used.xbel"));
    // The path's own bytes: a name that is not UTF-8 would not survive a QString.
    const QString file = QFile::decodeName(QByteArray::fromStdString(path));
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) return;
    GBookmarkFile* bookmarks = g_bookmark_file_new();
    GError* error = nullptr;
    // A list that is missing or unreadable starts afresh; others' entries are kept otherwise.
    if (!g_bookmark_file_load_from_file(bookmarks, list.constData(), &error)) g_clear_error(&error);
    const QByteArray mime = QMimeDatabase().mimeTypeForFile(file).name().toUtf8();
    g_bookmark_file_set_mime_type(bookmarks, uri, mime.constData());
    g_bookmark_file_add_application(bookmarks, uri, "vemtor", "vemtor %u");
    if (!g_bookmark_file_to_file(bookmarks, list.constData(), &error)) g_clear_error(&error);
    g_bookmark_file_free(bookmarks);
    g_free(uri);
}
