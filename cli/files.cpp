#include "files.h"

#include "cp1251.h"
#include "errors.h"
#include "utf8_stream.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const std::string& name, int error)
{
    throw RunError(name + ": " + std::strerror(error));
}

std::string UniqueSuffix()
{
    static std::mt19937_64 generator{std::random_device{}()};
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    auto bits = generator();
    for (int i = 0; i < 10; ++i, bits /= 36) suffix += digits[bits % 36];
    return suffix;
}

} // namespace

InputFile::InputFile(const std::string& path)
    : file_(path == "-" ? stdin : std::fopen(path.c_str(), "rb")),
      name_(path == "-" ? "standard input" : path)
{
    if (!file_) Fail(name_, errno);
}

InputFile::~InputFile()
{
    if (file_ != stdin) std::fclose(file_);
}

std::size_t InputFile::Read(char* buffer, std::size_t capacity)
{
    const std::size_t read = std::fread(buffer, 1, capacity, file_);
    if (std::ferror(file_)) Fail(name_, errno);
    return read;
}

OutputFile::OutputFile(const std::string& path) : name_(path == "-" ? "standard output" : path)
{
    if (path == "-") {
        file_ = stdout;
        return;
    }
    target_ = path;
    std::error_code error;
    // Replace what a link points to, not the link.
    if (fs::is_symlink(target_, error)) {
        const fs::path resolved = fs::canonical(target_, error);
        if (!error) target_ = resolved;
    }
    const fs::file_status status = fs::status(target_, error);
    if (fs::is_directory(status)) ::Fail(name_, EISDIR);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        file_ = std::fopen(target_.c_str(), "wb");
        if (!file_) Fail(errno);
        return;
    }
    if (fs::exists(status)) {
        // Refuse early, before any work, a file we could not write in place.
        std::FILE* probe = std::fopen(target_.c_str(), "r+b");
        if (!probe) Fail(errno);
        std::fclose(probe);
    }
    const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ = folder / ("." + target_.filename().string() + "." + UniqueSuffix() + ".tmp");
        // Readable by the owner only while it is written: it may hold a
        // decrypted text that the finished file protects.
        const int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            file_ = ::fdopen(fd, "wb");
            if (!file_) ::close(fd);
        }
        if (file_ || errno != EEXIST) break;
    }
    if (!file_) {
        temporary_.clear();
        Fail(errno);
    }
}

OutputFile::~OutputFile()
{
    if (!committed_) Discard();
}

void OutputFile::Discard() noexcept
{
    if (file_ && file_ != stdout) std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty()) {
        std::error_code ignored;
        fs::remove(temporary_, ignored);
    }
}

void OutputFile::Fail(int error)
{
    Discard();
    ::Fail(name_, error);
}

void OutputFile::Write(std::string_view bytes)
{
    if (bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) Fail(errno);
}

void OutputFile::Commit()
{
    if (std::fflush(file_) != 0 || std::ferror(file_)) Fail(errno);
    if (file_ == stdout) {
        committed_ = true;
        return;
    }
    std::FILE* file = file_;
    file_ = nullptr;
    // On disk before it replaces the old file, so that a crash cannot leave
    // an empty file in its place.
    if (!temporary_.empty() && ::fsync(::fileno(file)) != 0) {
        const int error = errno;
        std::fclose(file);
        Fail(error);
    }
    if (std::fclose(file) != 0) Fail(errno);
    if (temporary_.empty()) {
        committed_ = true;
        return;
    }
    std::error_code error;
    const fs::file_status old = fs::status(target_, error);
    fs::perms mode;
    if (fs::is_regular_file(old)) {
        mode = old.permissions();
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = static_cast<fs::perms>(0666 & ~mask);
    }
    fs::permissions(temporary_, mode, fs::perm_options::replace, error);
    if (error) Fail(error.value());
    fs::rename(temporary_, target_, error);
    if (error) Fail(error.value());
    committed_ = true;
}

SecretText ReadPasswordFile(const std::string& path, Encoding encoding)
{
    const std::string name = path == "-" ? "standard input" : path;
    std::FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!file) Fail(name, errno);
    // No stdio buffer, so that the password stays in the buffers wiped below.
    std::setvbuf(file, nullptr, _IONBF, 0);

    // A line of more than 255 characters of up to four bytes each is too long
    // in any encoding.
    const std::size_t limit = 4 * (kMaxPasswordLength + 1);
    std::string raw;
    raw.reserve(limit);
    int c = 0;
    while (raw.size() < limit && (c = std::getc(file)) != EOF && c != '\r' && c != '\n')
        raw += static_cast<char>(c);
    const int readError = std::ferror(file) ? errno : 0;
    if (file != stdin) std::fclose(file);

    // Both buffers stay within their reserved room, so no reallocation leaves
    // an unwiped copy behind.
    std::string password;
    password.reserve(kMaxPasswordLength + 1);
    try {
        if (readError) Fail(name, readError);
        const auto tooLong = [&] {
            return RunError(name + ": the password is longer than " + std::to_string(kMaxPasswordLength) +
                            " characters");
        };
        if (encoding == Encoding::Cp1251) {
            if (raw.size() > kMaxPasswordLength) throw tooLong();
            password = raw;
        } else {
            Utf8Decoder decoder;
            try {
                decoder.Feed(raw, [&](char32_t ch) {
                    const int byte = UnicodeToCp1251(ch);
                    if (byte < 0)
                        throw RunError(name + ": the password holds " + CodePointName(ch) +
                                       ", which is not a Windows-1251 character");
                    password += static_cast<char>(byte);
                    if (password.size() > kMaxPasswordLength) throw tooLong();
                });
                decoder.Finish();
            } catch (const Utf8Decoder::Malformed& malformed) {
                throw RunError(name + ": not valid UTF-8 at byte offset " + std::to_string(malformed.offset));
            }
        }
    } catch (...) {
        WipeString(raw);
        WipeString(password);
        throw;
    }
    WipeString(raw);
    return SecretText(std::move(password));
}
