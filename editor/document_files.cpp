#include "document_files.h"

#include "command_error.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char* kCapacityMessage = "Text exceeds memo capacity";
constexpr const char* kWriteMessage = "Stream write error";

QString FileName(const UiText& path) { return QString::fromStdString(path); }

[[noreturn]] void CannotOpen(const UiText& path) { throw CommandError("Cannot open file " + path); }
[[noreturn]] void CannotCreate(const UiText& path) { throw CommandError("Cannot create file " + path); }

// Writes all of `text`; a short count is a failure (a full disk or a size
// limit), which QFileDevice does not report as an error by itself.
bool WriteAll(QFileDevice& file, std::string_view text)
{
    std::size_t written = 0;
    while (written < text.size()) {
        const qint64 count = file.write(text.data() + written, static_cast<qint64>(text.size() - written));
        if (count <= 0) return false;
        written += static_cast<std::size_t>(count);
    }
    return file.error() == QFileDevice::NoError;
}

} // namespace

std::size_t NormalisedLength(std::string_view bytes)
{
    std::size_t length = bytes.size();
    for (std::size_t i = bytes.find_first_of("\r\n"); i != std::string_view::npos; i = bytes.find_first_of("\r\n", i + 1)) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        else ++length;
    }
    return length;
}

Text NormaliseLineBreaks(std::string_view bytes)
{
    Text text;
    text.reserve(NormalisedLength(bytes));
    std::size_t start = 0;
    for (std::size_t i = bytes.find_first_of("\r\n"); i != std::string_view::npos; i = bytes.find_first_of("\r\n", start)) {
        text.append(bytes.substr(start, i - start));
        text += "\r\n";
        start = i + 1;
        if (bytes[i] == '\r' && start < bytes.size() && bytes[start] == '\n') ++start;
    }
    text.append(bytes.substr(start));
    return text;
}

Text ReadDocumentFile(const UiText& path, std::size_t capacity)
{
    QFile file(FileName(path));
    // Only a regular file: opening a pipe would wait for a writer forever, and
    // a device may never end.
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) CannotOpen(path);
    if (static_cast<std::size_t>(file.size()) > capacity) throw CommandError(kCapacityMessage);
    Text bytes;
    bytes.reserve(static_cast<std::size_t>(file.size()));
    char buffer[64 * 1024];
    for (;;) {
        const qint64 count = file.read(buffer, sizeof buffer);
        if (count < 0) CannotOpen(path);
        if (count == 0) break;
        if (bytes.size() + static_cast<std::size_t>(count) > capacity) throw CommandError(kCapacityMessage);
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    if (bytes.find('\0') != Text::npos)
        throw CommandError("Cannot open file " + path + ": it contains a zero byte, so it is not a plain-text file");
    const std::size_t length = NormalisedLength(bytes);
    if (length > capacity) throw CommandError(kCapacityMessage);
    return length == bytes.size() ? bytes : NormaliseLineBreaks(bytes);
}

void WriteDocumentFile(const UiText& path, std::string_view text)
{
    const QFileInfo target(FileName(path));
    if (target.isDir()) CannotCreate(path);
    if (target.exists() && !target.isFile()) {
        // A device or a pipe: renaming a temporary file over it would replace
        // the device itself, so write into it. Opened without waiting: a pipe
        // that nobody reads fails at once instead of freezing the window.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) CannotCreate(path);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        QFile device;
        if (!device.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            CannotCreate(path);
        }
        if (!WriteAll(device, text)) throw CommandError(kWriteMessage);
        return;
    }
    // The new text goes to a temporary file beside the old one, which is
    // replaced (permissions kept) only once everything is written.
    QSaveFile file(FileName(path));
    // In a folder where no temporary file can be made, a file that may be
    // written is written in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) CannotCreate(path);
    if (!WriteAll(file, text)) {
        file.cancelWriting();
        throw CommandError(kWriteMessage);
    }
    if (!file.commit()) {
        if (file.error() == QFileDevice::WriteError) throw CommandError(kWriteMessage);
        CannotCreate(path);
    }
}
