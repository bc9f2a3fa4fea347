#include "files.h"

#include "cp1251.h"
#include "errors.h"
#include "utf8_stream.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstring>
#include <random>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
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

// A short name for a file that exists only while the output takes its place:
// short, so that the target's own name may have all 255 bytes.
fs::path TemporaryName(const fs::path& folder)
{
    return folder / (".vemtor-" + UniqueSuffix() + ".tmp");
}

// What the signals that end the program must undo first: a named temporary
// file to remove, a terminal whose echo is off. Written before it is armed,
// read by the handler only.
char removeOnSignal[PATH_MAX];
volatile std::sig_atomic_t removeArmed = 0;
int terminalOnSignal = -1;
termios terminalState{};
volatile std::sig_atomic_t terminalArmed = 0;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void OnEndingSignal(int signal)
{
    if (removeArmed) ::unlink(removeOnSignal);
    if (terminalArmed) ::tcsetattr(terminalOnSignal, TCSAFLUSH, &terminalState);
    // Then end as the signal would have ended the program.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void CatchEndingSignals()
{
    static bool caught = false;
    if (caught) return;
    caught = true;
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : kEndingSignals) sigaddset(&action.sa_mask, signal);
    for (const int signal : kEndingSignals) {
        struct sigaction old {};
        // A signal ignored from the start (nohup) stays ignored.
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

// Holds the ending signals back while the output takes its name.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : kEndingSignals) sigaddset(&held, signal);
        ::sigprocmask(SIG_BLOCK, &held, &saved_);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t saved_;
};

// The descriptor a name stands for: /dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N; -1 for any other name.
int DescriptorNamed(const std::string& path)
{
    if (path == "/dev/stdin") return 0;
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!path.starts_with(prefix) || path.size() == prefix.size()) continue;
        int fd = -1;
        const char* end = path.data() + path.size();
        const auto [stop, error] = std::from_chars(path.data() + prefix.size(), end, fd);
        if (error == std::errc() && stop == end) return fd;
    }
    return -1;
}

bool SameFile(const struct stat& first, const struct stat& second)
{
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Asks a terminal (and nothing else) for the password: the prompt on the terminal, and the
// typed characters not shown, as a login does. The terminal is set back
// when the line has been read, and also when a signal ends the program.
class TerminalPrompt {
public:
    explicit TerminalPrompt(int fd) : fd_(fd)
    {
        if (!::isatty(fd_)) return;
        out_ = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
        // The echo goes off first: the flush drops what was typed before the
        // prompt, never what is typed after it.
        termios quiet{};
        if (::tcgetattr(fd_, &terminalState) == 0) {
            quiet = terminalState;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
            quiet.c_lflag |= ICANON;
            CatchEndingSignals();
            terminalOnSignal = fd_;
            const SignalsHeld held;
            if (::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0) terminalArmed = 1;
        }
        Say("Password: ");
    }
    ~TerminalPrompt() { Done(); }
    TerminalPrompt(const TerminalPrompt&) = delete;
    TerminalPrompt& operator=(const TerminalPrompt&) = delete;

    void Done() const
    {
        if (terminalArmed) {
            const SignalsHeld held;
            ::tcsetattr(fd_, TCSAFLUSH, &terminalState);
            terminalArmed = 0;
            // The line break the terminal did not show.
            Say("\n");
        }
        if (out_ >= 0) ::close(std::exchange(out_, -1));
    }

private:
    void Say(std::string_view text) const
    {
        const int out = out_ >= 0 ? out_ : STDERR_FILENO;
        [[maybe_unused]] const auto written = ::write(out, text.data(), text.size());
    }

    int fd_;
    mutable int out_ = -1;
};

} // namespace

bool SameFile(const std::string& first, const std::string& second)
{
    struct stat a {};
    struct stat b {};
    const auto look = [](const std::string& path, struct stat& info) {
        return path == "-" ? ::fstat(STDIN_FILENO, &info) == 0 : ::stat(path.c_str(), &info) == 0;
    };
    return look(first, a) && look(second, b) && SameFile(a, b);
}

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
    if (OpenDescriptor(path)) return;

    // Follow the links to the file they name, refusing one that another user
    // planted in a shared folder such as /tmp (the rule the kernel applies to
    // links there when it protects them).
    target_ = path;
    for (int hops = 0;; ++hops) {
        struct stat link {};
        if (::lstat(target_.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
        if (hops == 40) ::Fail(name_, ELOOP);
        const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
        struct stat shared {};
        if (::stat(folder.c_str(), &shared) == 0 && (shared.st_mode & S_ISVTX) && (shared.st_mode & S_IWOTH) &&
            link.st_uid != shared.st_uid && link.st_uid != ::geteuid())
            throw RunError(name_ + ": not following a symbolic link that another user owns in a sticky folder "
                                   "that anyone may write to");
        std::error_code error;
        const fs::path next = fs::read_symlink(target_, error);
        if (error) ::Fail(name_, error.value());
        target_ = next.is_absolute() ? next : folder / next;
    }

    std::error_code error;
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
    // Past the file-size limit a write fails (EFBIG) rather than ending the
    // program, so the run reports it and leaves no partial file.
    std::signal(SIGXFSZ, SIG_IGN);
    OpenTemporary();
}

bool OutputFile::OpenDescriptor(const std::string& path)
{
    int fd = DescriptorNamed(path);
    struct stat named {};
    struct stat out {};
    if (fd < 0 && ::stat(path.c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 && SameFile(named, out))
        fd = STDOUT_FILENO;
    if (fd < 0) return false;
    if (fd == STDOUT_FILENO) {
        if (::fcntl(fd, F_GETFD) < 0) Fail(errno);
        file_ = stdout;
        return true;
    }
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) Fail(errno);
    file_ = ::fdopen(copy, "wb");
    if (!file_) {
        const int error = errno;
        ::close(copy);
        Fail(error);
    }
    return true;
}

void OutputFile::OpenTemporary()
{
    const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    // Unnamed until Commit: nothing is left behind however the run ends.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        unnamed_ = true;
    } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        // A file system without unnamed files: a named one, removed again
        // when a signal ends the run. Readable by the owner only while it is
        // written: it may hold a decrypted text that the finished file protects.
        CatchEndingSignals();
        const SignalsHeld held;
        for (int attempt = 0; attempt < 100; ++attempt) {
            temporary_ = TemporaryName(folder);
            if (temporary_.native().size() >= sizeof removeOnSignal) ::Fail(name_, ENAMETOOLONG);
            fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0 || errno != EEXIST) break;
        }
        if (fd >= 0) {
            std::memcpy(removeOnSignal, temporary_.c_str(), temporary_.native().size() + 1);
            removeArmed = 1;
        } else {
            temporary_.clear();
        }
    }
    if (fd < 0) Fail(errno);
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        const int error = errno;
        ::close(fd);
        Fail(error);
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
        removeArmed = 0;
        temporary_.clear();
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
    if (!unnamed_ && temporary_.empty()) {
        std::FILE* file = file_;
        file_ = nullptr;
        if (std::fclose(file) != 0) Fail(errno);
        committed_ = true;
        return;
    }
    Install();
    std::fclose(file_);
    file_ = nullptr;
    committed_ = true;
}

// Gives the written file the target's owner and mode, puts it on disk, and
// then in the target's place.
void OutputFile::Install()
{
    const int fd = ::fileno(file_);
    struct stat old {};
    const bool replacing = ::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    mode_t mode;
    if (replacing) {
        // Another owner or group where the user may give them (root may);
        // without the right the file becomes the user's, as any new file.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            if (errno != EPERM) Fail(errno);
            if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM) Fail(errno);
        }
        // Not the set-user-ID and set-group-ID bits: new contents have not
        // earned them.
        mode = old.st_mode & 07777 & ~(S_ISUID | S_ISGID);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0) Fail(errno);
    // On disk before it takes the name, so that a crash cannot leave an empty
    // file in the old one's place.
    if (::fsync(fd) != 0) Fail(errno);

    const SignalsHeld held;
    if (!unnamed_) {
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) Fail(errno);
        removeArmed = 0;
        temporary_.clear();
        return;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (!replacing) {
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) return;
        if (errno != EEXIST) Fail(errno);
    }
    // A name of its own first, then the target's by a rename, which replaces
    // the old file in one step. With the signals held, that name cannot
    // outlive the run.
    const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ = TemporaryName(folder);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary_.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
        const int error = errno;
        temporary_.clear();
        if (error != EEXIST) Fail(error);
    }
    if (temporary_.empty()) Fail(EEXIST);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) Fail(errno);
    temporary_.clear();
}

SecretText ReadPasswordFile(const std::string& path, Encoding encoding)
{
    const std::string name = path == "-" ? "standard input" : path;
    std::FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!file) Fail(name, errno);
    // No stdio buffer, so that the password stays in the buffers wiped below.
    std::setvbuf(file, nullptr, _IONBF, 0);
    const TerminalPrompt prompt(::fileno(file));

    // A line of more than 255 characters of up to four bytes each is too long
    // in any encoding.
    const std::size_t limit = 4 * (kMaxPasswordLength + 1);
    std::string raw;
    raw.reserve(limit);
    int c = 0;
    while (raw.size() < limit && (c = std::getc(file)) != EOF && c != '\r' && c != '\n')
        raw += static_cast<char>(c);
    const int readError = std::ferror(file) ? errno : 0;
    prompt.Done();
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
