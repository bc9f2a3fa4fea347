/*
 * Turns the argument list into an Options value, or throws UsageError at the first mistake. One
 * pass over the arguments stores option values and sets the remaining words aside. Only then is
 * the first of those words read as the operation, and the combination checked against it. Options
 * may therefore stand before or after the operation, and rules that depend on the operation belong
 * after the loop.
 */
#include "options.h"

#include "errors.h"

#include <array>
#include <utility>

namespace {

// The size must equal the number of entries. A larger one would compile and leave entries with an
// empty name, which an empty operation argument would then match.
constexpr std::array<std::pair<std::string_view, Operation>, 10> kOperations = {{
    {"qwerty-to-jcuken", Operation::QwertyToJcuken},
    {"jcuken-to-qwerty", Operation::JcukenToQwerty},
    {"swap-layout", Operation::SwapLayout},
    {"upper", Operation::Upper},
    {"lower", Operation::Lower},
    {"latinize", Operation::Latinize},
    {"encrypt", Operation::Encrypt},
    {"decrypt", Operation::Decrypt},
    {"detect", Operation::Detect},
    {"fix-layout", Operation::FixLayout},
}};

// Being noreturn, this lets the parsers end on a call to it without returning a value.
[[noreturn]] void Usage(const std::string& message)
{
    throw UsageError(message + " (see vemtor-convert --help)");
}

Operation ParseOperation(const std::string& name)
{
    for (auto [known, operation] : kOperations)
        if (name == known) return operation;
    Usage("unknown operation '" + name + "'");
}

CipherMethod ParseMethod(const std::string& value)
{
    if (value == "1") return CipherMethod::Straight;
    if (value == "2") return CipherMethod::Recycler;
    if (value == "3") return CipherMethod::Zapper;
    Usage("unknown cipher method '" + value + "', expected 1, 2 or 3");
}

// Nothing for "auto".
std::optional<Encoding> ParseEncoding(const std::string& value)
{
    // An empty result means "auto", not an error; unknown names throw.
    if (value == "auto") return std::nullopt;
    if (value == "utf-8" || value == "utf8" || value == "UTF-8") return Encoding::Utf8;
    if (value == "cp1251" || value == "windows-1251") return Encoding::Cp1251;
    if (value == "koi8-r" || value == "koi8r" || value == "KOI8-R") return Encoding::Koi8r;
    if (value == "cp866" || value == "ibm866" || value == "CP866") return Encoding::Cp866;
    Usage("unknown encoding '" + value + "', expected utf-8, cp1251, koi8-r, cp866 or auto");
}

} // namespace

const char* const kUsageText =
    "Usage: vemtor-convert OPERATION [OPTIONS] [INPUT]\n"
    "Convert INPUT (standard input when absent or -) and write the result to\n"
    "standard output.\n"
    "\n"
    "Operations:\n"
    "  qwerty-to-jcuken   text typed on the Latin layout meant as Russian (Ghbdtn -> Привет)\n"
    "  jcuken-to-qwerty   text typed on the Russian layout meant as English (Руддщ -> Hello)\n"
    "  swap-layout        both of the above in one pass\n"
    "  fix-layout         only the words typed on the wrong layout, either way\n"
    "                     (Ghbdtn, how are you? -> Привет, how are you?)\n"
    "  upper, lower       change the case of Latin and Cyrillic letters\n"
    "  latinize           write Russian letters in Latin letters (Жук -> ZHuk)\n"
    "  encrypt, decrypt   scramble or restore text with a password\n"
    "  detect             print the encoding of each INPUT (several may be given)\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE         write to FILE instead, replacing it only when the\n"
    "                            run succeeds (- is standard output)\n"
    "  -e, --encoding ENCODING   utf-8 (default), cp1251, koi8-r or cp866, for input,\n"
    "                            output and password file; auto: the input's own\n"
    "  -m, --method 1|2|3        cipher: 1 straight (default), 2 recycler, 3 zapper\n"
    "      --password-file FILE  the password: FILE's first line, at most 255\n"
    "                            characters; needed by encrypt and decrypt (- at\n"
    "                            a terminal asks for it without showing it)\n"
    "      --explain             fix-layout: name each word changed, where, and\n"
    "                            why, on standard error\n"
    "  -h, --help                show this text\n"
    "      --version             show the version\n"
    "\n"
    "Exit status: 0 on success, 1 when a file or its text is at fault, 2 for a\n"
    "wrong command line.\n";

bool IsCipher(Operation operation)
{
    return operation == Operation::Encrypt || operation == Operation::Decrypt;
}

Options ParseArguments(const std::vector<std::string>& arguments)
{
    Options options;
    std::vector<std::string> positional;
    bool methodGiven = false;
    bool optionsEnded = false;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" is an input name, and an empty argument counts as positional so that it is
        // reported later as an empty name or unknown operation. The empty test must precede the
        // look at the first character.
        if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
            positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Returns at once, so "--help --bogus" shows the help while "--bogus --help" fails on the
        // first argument. No operation is needed either.
        if (argument == "-h" || argument == "--help") {
            options.request = Request::Help;
            return options;
        }
        if (argument == "--version") {
            options.request = Request::Version;
            return options;
        }
        if (argument == "--explain") {
            options.explain = true;
            continue;
        }

        // Options with a value: "--name VALUE", "--name=VALUE", "-x VALUE", "-xVALUE".
        std::string name = argument;
        std::optional<std::string> value;
        // "--output=a=b" splits at the first equals sign into "--output" and "a=b". The short form
        // has no separator: "-ofile" gives "-o" and "file", and "-o=file" gives "=file".
        if (argument.starts_with("--")) {
            const auto equals = argument.find('=');
            if (equals != std::string::npos) {
                name = argument.substr(0, equals);
                value = argument.substr(equals + 1);
            }
        } else if (argument.size() > 2) {
            name = argument.substr(0, 2);
            value = argument.substr(2);
        }
        const bool known = name == "-o" || name == "--output" || name == "-e" || name == "--encoding" ||
                           name == "-m" || name == "--method" || name == "--password-file";
        // Flags that take no value were matched whole above, so "--explain=1" ends here as
        // unknown.
        if (!known) Usage("unknown option '" + name + "'");
        // An attached value may be empty, as in "--output=", and still counts as given. Otherwise
        // the next argument is consumed whatever it looks like, so "-o -" names standard output.
        if (!value) {
            if (i + 1 == arguments.size()) Usage("option '" + name + "' needs a value");
            value = arguments[++i];
        }

        if (name == "-o" || name == "--output") {
            if (value->empty()) Usage("empty output file name");
            options.output = *value;
        } else if (name == "-e" || name == "--encoding") {
            const auto encoding = ParseEncoding(*value);
            // Both fields are set each time, so the last -e wins: "-e auto -e cp1251" turns
            // recognition off again. Under auto, encoding holds Utf8, which also passes the cipher
            // check below.
            options.recogniseEncoding = !encoding;
            options.encoding = encoding.value_or(Encoding::Utf8);
        } else if (name == "-m" || name == "--method") {
            options.method = ParseMethod(*value);
            // The method has a default, so its value alone can't tell "-m 1" from no option at
            // all.
            methodGiven = true;
        } else {
            if (value->empty()) Usage("empty password file name");
            options.passwordFile = *value;
        }
    }

    if (positional.empty()) Usage("no operation given");
    options.operation = ParseOperation(positional[0]);
    if (options.explain && options.operation != Operation::FixLayout) Usage("--explain is only for fix-layout");
    if (options.operation == Operation::Detect) {
        // Detect alone takes any number of inputs and fills inputs rather than input; with none
        // given it gets "-".
        options.inputs.assign(positional.begin() + 1, positional.end());
        if (options.inputs.empty()) options.inputs.push_back("-");
        for (const auto& input : options.inputs)
            if (input.empty()) Usage("empty input file name");
        return options;
    }
    // The operation and one input make two; the message names the first extra argument.
    if (positional.size() > 2) Usage("unexpected argument '" + positional[2] + "'");
    if (positional.size() == 2) {
        if (positional[1].empty()) Usage("empty input file name");
        options.input = positional[1];
    }

    if (IsCipher(options.operation)) {
        if (options.encoding == Encoding::Koi8r || options.encoding == Encoding::Cp866)
            Usage(positional[0] + " takes -e utf-8, cp1251 or auto");
        if (!options.passwordFile) Usage(positional[0] + " needs --password-file");
        // The input defaults to "-", so "encrypt --password-file -" without an INPUT is refused
        // too.
        if (*options.passwordFile == "-" && options.input == "-")
            Usage("the password and the input cannot both come from standard input");
    } else {
        // Options that would have no effect are refused rather than ignored.
        if (options.passwordFile) Usage("--password-file is only for encrypt and decrypt");
        if (methodGiven) Usage("--method is only for encrypt and decrypt");
    }
    return options;
}
