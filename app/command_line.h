#pragma once
#include "text_codec.h"

#include <optional>
#include <string>
#include <vector>

// What the program was asked to do on its command line:
//   vemtor [FILE]   vemtor -e ENCODING FILE   vemtor --help   vemtor --version
// "--" ends the options, for a FILE whose name starts with "-".
struct CommandLine {
    enum class Action {
        Run,     // show the window, and open `file` when there is one
        Help,    // print HelpText() on standard output, exit 0
        Version, // print the version on standard output, exit 0
        Usage,   // print ProblemAndUsage() on standard error, exit 2
    };
    Action action = Action::Run;
    std::string file;
    std::optional<TextEncoding> encoding; // -e: read `file` in it instead of recognising
    std::string problem;                  // for Usage: what was wrong ("unknown option '--bogus'")
};

// The arguments after the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

std::string UsageLine();
// "vemtor: <problem>" on a line of its own, then the usage line.
std::string ProblemAndUsage(const CommandLine& commandLine);
std::string HelpText();
