/*
 * Reads the arguments once from left to right: an optional -e pair, an optional "--", then at most
 * one file name. A list that does not fit this shape yields the Usage action, and the caller
 * prints the text and picks the exit code. The usage and help texts are fixed strings, so a change
 * to the parser must be repeated in them.
 */
#include "command_line.h"

namespace {

CommandLine Usage() { return {CommandLine::Action::Usage, {}, std::nullopt}; }

// A lone "-" is too short to count as an option, so it is taken as a file name.
bool IsOption(const std::string& argument) { return argument.size() > 1 && argument[0] == '-'; }

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine result;
    // Matches only as the sole argument: "--help x" falls through to the option check below and
    // ends as Usage.
    if (arguments.size() == 1 && arguments[0] == "--help") return {CommandLine::Action::Help, {}, std::nullopt};
    if (arguments.size() == 1 && arguments[0] == "--version") return {CommandLine::Action::Version, {}, std::nullopt};
    std::size_t i = 0;
    if (i < arguments.size() && arguments[i] == "-e") {
        if (i + 1 >= arguments.size()) return Usage();
        result.encoding = TextEncodingFromName(arguments[i + 1]);
        if (!result.encoding) return Usage();
        i += 2;
    }
    bool optionsEnded = false;
    if (i < arguments.size() && arguments[i] == "--") {
        // From here a leading "-" is allowed, so "-- -e" opens a file named "-e".
        optionsEnded = true;
        ++i;
    }
    if (i < arguments.size()) {
        if (!optionsEnded && IsOption(arguments[i])) return Usage();
        // An empty name would look the same as no file in the result.
        if (arguments[i].empty()) return Usage();
        result.file = arguments[i++];
    }
    if (i != arguments.size()) return Usage();
    // "-e cp866" alone uses up both arguments and passes the check above, but leaves no file to
    // read.
    if (result.encoding && result.file.empty()) return Usage();
    return result;
}

std::string UsageLine()
{
    return "Usage: vemtor [-e ENCODING] [FILE] | --help | --version";
}

std::string HelpText()
{
    return "Usage: vemtor [-e ENCODING] [FILE]\n"
           "       vemtor --help | --version\n"
           "\n"
           "A plain-text editor for English and Russian text: keyboard layouts, latinisation,\n"
           "case and password ciphers.\n"
           "\n"
           "  FILE         open FILE at start, as File > Open does\n"
           "  -e ENCODING  read FILE in ENCODING instead of recognising it:\n"
           "               utf-8, utf-8-bom, utf-16le, utf-16be, windows-1251 (cp1251),\n"
           "               koi8-r, koi8-u, cp866, windows-1252 (cp1252), iso-8859-1 (latin1)\n"
           "  --help       show this help and exit\n"
           "  --version    show the version and exit\n"
           "\n"
           "Exit status: 0 when the window was closed or help or the version was shown,\n"
           "2 for an argument the program does not know.\n";
}
