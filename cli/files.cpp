#include "files.h"

#include "cp1251.h"
#include "errors.h"
#include "utf8_stream.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstring>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

[[noreturn]] void Fail(const std::string& name, int error)
{
    throw RunError(name + ": " + std::strerror(error));
}

// What the signals that end the program must undo first: a named temporary
// file to remove (its folder's descriptor and its name there), a terminal
// whose echo is off. Written before it is armed, read by the handler only.
int removeFolder = -1;
char removeOnSignal[NAME_MAX + 1];
volatile std::sig_atomic_t removeArmed = 0;
int terminalOnSignal = -1;
termios terminalState{};
volatile std::sig_atomic_t terminalArmed = 0;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void OnEndingSignal(int signal)
{
    if (removeArmed) ::unlinkat(removeFolder, removeOnSignal, 0);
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

bool OutputReplaces(const std::string& output, const std::string& other)
{
    struct stat info {};
    return output != "-" && DescriptorNamed(output) < 0 && ::stat(output.c_str(), &info) == 0 &&
           S_ISREG(info.st_mode) && SameFile(output, other);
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
    // Past the file-size limit a write fails (EFBIG) rather than ending the
    // program, so the run reports it and leaves no partial file.
    std::signal(SIGXFSZ, SIG_IGN);
    CatchEndingSignals();
    SaveOptions options;
    options.readOnly = ReadOnlySave::Anyway;
    options.requireWritable = true;
    const SignalsHeld held;
    try {
        save_ = std::make_unique<FileSave>(path, options);
    } catch (const FileSaveError& failure) {
        Refuse(failure);
    }
    // A named temporary file (a file system without unnamed ones) goes again
    // when a signal ends the run.
    const std::string_view temporary = save_->TemporaryName();
    if (save_->TemporaryFolder() >= 0 && temporary.size() < sizeof removeOnSignal) {
        removeFolder = save_->TemporaryFolder();
        std::memcpy(removeOnSignal, temporary.data(), temporary.size() + 1);
        removeArmed = 1;
    }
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

OutputFile::~OutputFile()
{
    if (!committed_) Discard();
}

void OutputFile::Discard() noexcept
{
    if (file_ && file_ != stdout) std::fclose(file_);
    file_ = nullptr;
    const SignalsHeld held;
    removeArmed = 0;
    save_.reset();
}

void OutputFile::Fail(int error)
{
    Discard();
    ::Fail(name_, error);
}

void OutputFile::Refuse(const FileSaveError& failure)
{
    if (failure.Step() == SaveStep::UnsafeLink) {
        Discard();
        throw RunError(name_ + ": not following a symbolic link that another user owns in a sticky folder "
                               "that anyone may write to");
    }
    Fail(failure.Error() ? failure.Error() : EIO);
}

void OutputFile::Write(std::string_view bytes)
{
    if (bytes.empty()) return;
    if (save_) {
        try {
            save_->Write(bytes);
        } catch (const FileSaveError& failure) {
            Refuse(failure);
        }
        return;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) Fail(errno);
}

void OutputFile::Commit()
{
    if (save_) {
        // With the signals held, a name the file takes on its way cannot
        // outlive the run.
        const SignalsHeld held;
        try {
            save_->Commit();
        } catch (const FileSaveError& failure) {
            Refuse(failure);
        }
        removeArmed = 0;
        committed_ = true;
        return;
    }
    if (std::fflush(file_) != 0 || std::ferror(file_)) Fail(errno);
    committed_ = true;
    if (file_ == stdout) return;
    std::FILE* file = std::exchange(file_, nullptr);
    if (std::fclose(file) != 0) ::Fail(name_, errno);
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
