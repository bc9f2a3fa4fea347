#pragma once
#include "ciphers.h"

#include <optional>
#include <string>
#include <vector>

enum class Operation { QwertyToJcuken, JcukenToQwerty, SwapLayout, Upper, Lower, Latinize, Encrypt, Decrypt };
enum class Encoding { Utf8, Cp1251 };
enum class Request { Run, Help, Version };

struct Options {
    Request request = Request::Run;
    Operation operation = Operation::Upper;
    CipherMethod method = CipherMethod::Straight;
    Encoding encoding = Encoding::Utf8;
    std::string input = "-";  // "-" is standard input
    std::string output = "-"; // "-" is standard output
    std::optional<std::string> passwordFile;
};

bool IsCipher(Operation operation);

// Throws UsageError.
Options ParseArguments(const std::vector<std::string>& arguments);

extern const char* const kUsageText;
