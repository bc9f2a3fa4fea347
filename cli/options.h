#pragma once
#include "ciphers.h"
#include "encoding.h"

#include <optional>
#include <string>
#include <vector>

enum class Operation { QwertyToJcuken, JcukenToQwerty, SwapLayout, Upper, Lower, Latinize, Encrypt, Decrypt, Detect, FixLayout };
enum class Request { Run, Help, Version };

struct Options {
    Request request = Request::Run;
    Operation operation = Operation::Upper;
    CipherMethod method = CipherMethod::Straight;
    Encoding encoding = Encoding::Utf8; // Utf8, Cp1251, Koi8r or Cp866
    bool recogniseEncoding = false;     // -e auto: the input's own, for the output too
    std::string input = "-";  // "-" is standard input
    std::vector<std::string> inputs; // detect: every INPUT, or "-"
    std::string output = "-"; // "-" is standard output
    std::optional<std::string> passwordFile;
    bool explain = false; // fix-layout: each change and its reason on standard error
};

bool IsCipher(Operation operation);

// Throws UsageError.
Options ParseArguments(const std::vector<std::string>& arguments);

extern const char* const kUsageText;
