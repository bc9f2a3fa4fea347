#pragma once
#include <stdexcept>
#include <string>

// A failure inside a command. The command ends at the failing step; the
// place that dispatched the command shows the message in an error box.
// The message is UTF-8.
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
