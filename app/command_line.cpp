/*
 * Turns the program's arguments into one CommandLine value and builds the texts printed for help
 * and for errors. ParseCommandLine walks the arguments once with a single index: an optional
 * encoding pair, an optional "--", then at most one file name. The first problem found ends the
 * parse, and its wording travels in the result until ProblemAndUsage puts it above the usage line.
 * Nothing here prints or exits; the caller acts on the returned action.
 */
#include "command_line.h"

namespace {

// Starts from a fresh CommandLine, so an encoding or file parsed before the problem is not passed
// on.
CommandLine Usage(std::string problem)
{
    CommandLine result;
    result.action = CommandLine::Action::Usage;
    result.problem = std::move(problem);
    return result;
}

CommandLine Only(CommandLine::Action action)
{
    CommandLine result;
    result.action = action;
    return result;
}

// A lone "-" is too short to count, so it is taken as a file name.
bool IsOption(const std::string& argument) { return argument.size() > 1 && argument[0] == '-'; }

std::string Quoted(const std::string& argument) { return "'" + argument + "'"; }

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine result;
    if (arguments.size() == 1 && arguments[0] == "--help") return Only(CommandLine::Action::Help);
    if (arguments.size() == 1 && arguments[0] == "--version") return Only(CommandLine::Action::Version);
    std::size_t i = 0;
    if (i < arguments.size() && arguments[i] == "-e") {
        // Only the ENCODING is checked for here; "-e utf-8" alone passes with i = 2 and is refused
        // by the last check.
        if (i + 1 >= arguments.size()) return Usage("option '-e' needs an ENCODING and a FILE");
        result.encoding = TextEncodingFromName(arguments[i + 1]);
        if (!result.encoding) return Usage("unknown encoding " + Quoted(arguments[i + 1]));
        i += 2;
    }
    bool optionsEnded = false;
    if (i < arguments.size() && arguments[i] == "--") {
        optionsEnded = true;
        ++i;
    }
    if (i < arguments.size()) {
        const std::string& argument = arguments[i];
        // Reached when help or version has company, as in "--help a.txt" or "-e utf-8 --help".
        if (!optionsEnded && (argument == "--help" || argument == "--version"))
            return Usage("option " + Quoted(argument) + " takes no other argument");
        if (!optionsEnded && argument == "-e") return Usage("option '-e' must come first, before FILE");
        if (!optionsEnded && IsOption(argument)) return Usage("unknown option " + Quoted(argument));
        // An empty `file` in the result means that none was given, so an empty argument can't be
        // let through.
        if (argument.empty()) return Usage("the FILE name is empty");
        result.file = arguments[i++];
    }
    // Anything left at i follows the one FILE already taken.
    if (i != arguments.size()) {
        const std::string& extra = arguments[i];
        if (extra == "-e") return Usage("option '-e' must come first, before FILE");
        if (IsOption(extra) && !optionsEnded) return Usage("unknown option " + Quoted(extra));
        return Usage("only one FILE can be opened, and " + Quoted(extra) + " is one more");
    }
    if (result.encoding && result.file.empty()) return Usage("option '-e' needs a FILE to read in that encoding");
    return result;
}

std::string UsageLine()
{
    return "Usage: vemtor [-e ENCODING] [FILE] | --help | --version";
}

std::string ProblemAndUsage(const CommandLine& commandLine)
{
    std::string text;
    if (!commandLine.problem.empty()) text = "vemtor: " + commandLine.problem + "\n";
    return text + UsageLine() + "\n";
}

std::string HelpText()
{
    return "Usage: vemtor [-e ENCODING] [FILE]\n"
           "       vemtor --help | --version\n"
           "\n"
           "A plain-text editor for English and Russian text: keyboard layouts, latinisation,\n"
           "case and password ciphers.\n"
           "\n"
           "  FILE         open FILE at start, as File > Open does; a FILE that does not\n"
           "               exist yet is a new, empty document that Save creates\n"
           "  -e ENCODING  read FILE in ENCODING instead of recognising it:\n"
           "               utf-8, utf-8-bom, utf-16le, utf-16be, windows-1251 (cp1251),\n"
           "               koi8-r, koi8-u, cp866, windows-1252 (cp1252), iso-8859-1 (latin1)\n"
           "  --help       show this help and exit\n"
           "  --version    show the version and exit\n"
           "\n"
           "Exit status: 0 when the window was closed or help or the version was shown,\n"
           "2 for an argument the program does not know.\n";
}
