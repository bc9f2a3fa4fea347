#pragma once
// A temporary folder for a test's files; it goes, with them, at the end.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <string>

struct TempFolder {
    QTemporaryDir dir;

    std::string Path(const QString& name) const { return dir.filePath(name).toStdString(); }
    // Writes the file whole and returns its path; a failure ends the test run.
    std::string Write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) qFatal("cannot write a test file");
        return Path(name);
    }
    // The file's bytes, or "<missing>".
    QByteArray Read(const QString& name) const
    {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
};
