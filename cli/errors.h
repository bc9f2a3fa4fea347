#pragma once
#include <stdexcept>
#include <string>

// A mistake in the command line: exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Anything else that stops a run (files, encodings): exit status 1. The
// message starts with the name of the file it concerns.
class RunError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
