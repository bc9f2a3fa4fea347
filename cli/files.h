#pragma once
#include "file_save.h"
#include "options.h"
#include "secret_text.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

// The input, read in pieces. "-" is standard input.
class InputFile {
public:
    explicit InputFile(const std::string& path); // throws RunError
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Up to `capacity` bytes into `buffer`; 0 at the end. Throws RunError.
    std::size_t Read(char* buffer, std::size_t capacity);
    const std::string& Name() const { return name_; }

private:
    std::FILE* file_;
    std::string name_;
};

// The output. "-" is standard output, and so is any name for the file the
// standard output goes to (/dev/stdout, /proc/self/fd/1, the file of ">> log"),
// which is then written through it rather than replaced; /dev/fd/N and
// /proc/self/fd/N name descriptor N the same way. Any other name is saved as
// file_save.h says: a regular file is replaced whole at Commit, so a failed or
// interrupted run leaves an existing file as it was and no new one; it keeps
// its owner (or the run fails), group and permission bits but the set-user-ID
// and set-group-ID bits; a new one gets the umask's mode. A file the user may
// not open for writing is refused. Devices and pipes are written directly.
class OutputFile {
public:
    explicit OutputFile(const std::string& path); // throws RunError
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(std::string_view bytes); // throws RunError
    void Commit();                      // throws RunError

private:
    [[noreturn]] void Fail(int error);
    [[noreturn]] void Refuse(const FileSaveError& failure);
    void Discard() noexcept;
    bool OpenDescriptor(const std::string& path);

    std::FILE* file_ = nullptr; // standard output or a descriptor it was named by
    std::unique_ptr<FileSave> save_;
    std::string name_;
    bool committed_ = false;
};

// The password: the file's bytes up to its first CR or LF, decoded in the
// given encoding, at most 255 characters. A terminal is asked for it with a
// prompt, and does not show it while it is typed. Throws RunError.
SecretText ReadPasswordFile(const std::string& path, Encoding encoding);

// Whether the two names (or "-" for standard input) are one file, compared by
// device and inode; false when either cannot be looked at.
bool SameFile(const std::string& first, const std::string& second);

// Whether the output would replace the file `other` names: a regular file
// that is the same file as `other` (or standard input for "-").
bool OutputReplaces(const std::string& output, const std::string& other);
