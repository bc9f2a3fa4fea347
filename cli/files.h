#pragma once
#include "options.h"
#include "secret_text.h"

#include <cstdio>
#include <filesystem>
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

// The output. "-" is standard output. A regular file is written under a
// temporary name in the same folder and takes the target's name only at
// Commit, so a failed run leaves an existing file as it was and no new one;
// the target's permission bits are kept. Devices and pipes are written
// directly.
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
    void Discard() noexcept;

    std::FILE* file_ = nullptr;
    std::string name_;
    std::filesystem::path target_;
    std::filesystem::path temporary_; // empty when writing directly
    bool committed_ = false;
};

// The password: the file's bytes up to its first CR or LF, decoded in the
// given encoding, at most 255 characters. Throws RunError.
SecretText ReadPasswordFile(const std::string& path, Encoding encoding);
