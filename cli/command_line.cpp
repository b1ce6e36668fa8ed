#include "cli/command_line.h"

#include <charconv>
#include <cstddef>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

namespace tarnel::cli {

namespace {

enum class Opt {
    Cipher,
    Compress,
    Headers,
    IgnoreCase,
    Form,
    PasswordFile,
    ShortPassword,
    Output,
    Text,
    Directory,
    Overwrite,
    Stdout,
    Lines,
    Help,
};

struct OptionSpec {
    char shortName;        // 0: long only
    const char* longName;  // nullptr: short only
    bool takesValue;
    Opt id;
};

constexpr OptionSpec kEncryptOptions[] = {
    {'c', nullptr, true, Opt::Cipher},
    {'z', nullptr, false, Opt::Compress},
    {'H', nullptr, false, Opt::Headers},
    {'i', nullptr, false, Opt::IgnoreCase},
    {'f', nullptr, true, Opt::Form},
    {'p', nullptr, true, Opt::PasswordFile},
    {0, "short-password", false, Opt::ShortPassword},
    {'o', nullptr, true, Opt::Output},
    {0, "text", false, Opt::Text},
    {0, "help", false, Opt::Help},
};
constexpr OptionSpec kListOptions[] = {
    {'p', nullptr, true, Opt::PasswordFile},
    {0, "help", false, Opt::Help},
};
constexpr OptionSpec kDecryptOptions[] = {
    {'p', nullptr, true, Opt::PasswordFile}, {'C', nullptr, true, Opt::Directory},
    {0, "overwrite", true, Opt::Overwrite},  {0, "stdout", false, Opt::Stdout},
    {0, "help", false, Opt::Help},
};
constexpr OptionSpec kSplitOptions[] = {
    {'l', nullptr, true, Opt::Lines},
    {0, "help", false, Opt::Help},
};

struct Option {
    Opt id;
    std::string value;
    std::string spelling;  // as written, for messages: "-c", "--overwrite"
};

struct Split {
    std::vector<Option> options;
    std::vector<std::string> operands;
    std::string error;
};

template <std::size_t N>
Split SplitArguments(const std::vector<std::string>& arguments, std::size_t first,
                     const OptionSpec (&specs)[N]) {
    Split out;
    bool optionsEnded = false;
    for (std::size_t i = first; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (optionsEnded || word == "-" || word.size() < 2 || word[0] != '-') {
            out.operands.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        if (word[1] == '-') {
            const std::string_view body = std::string_view(word).substr(2);
            const std::size_t equals = body.find('=');
            const std::string_view name = body.substr(0, equals);
            const OptionSpec* spec = nullptr;
            for (const OptionSpec& candidate : specs) {
                if (candidate.longName != nullptr && name == candidate.longName) {
                    spec = &candidate;
                }
            }
            if (spec == nullptr) {
                out.error = "unknown option --" + std::string(name);
                return out;
            }
            Option option{spec->id, {}, "--" + std::string(name)};
            if (spec->takesValue) {
                if (equals != std::string_view::npos) {
                    option.value = std::string(body.substr(equals + 1));
                } else if (i + 1 < arguments.size()) {
                    option.value = arguments[++i];
                } else {
                    out.error = option.spelling + " needs a value";
                    return out;
                }
            } else if (equals != std::string_view::npos) {
                out.error = option.spelling + " takes no value";
                return out;
            }
            out.options.push_back(std::move(option));
            continue;
        }
        for (std::size_t k = 1; k < word.size(); ++k) {
            const char letter = word[k];
            const OptionSpec* spec = nullptr;
            for (const OptionSpec& candidate : specs) {
                if (candidate.shortName != 0 && candidate.shortName == letter) {
                    spec = &candidate;
                }
            }
            if (spec == nullptr) {
                out.error = std::string("unknown option -") + letter;
                return out;
            }
            Option option{spec->id, {}, std::string("-") + letter};
            if (spec->takesValue) {
                if (k + 1 < word.size()) {
                    option.value = word.substr(k + 1);
                } else if (i + 1 < arguments.size()) {
                    option.value = arguments[++i];
                } else {
                    out.error = option.spelling + " needs a value";
                    return out;
                }
                out.options.push_back(std::move(option));
                break;
            }
            out.options.push_back(std::move(option));
        }
    }
    return out;
}

bool HasHelp(const Split& split) {
    for (const Option& option : split.options) {
        if (option.id == Opt::Help) {
            return true;
        }
    }
    return false;
}

ParseResult Usage(std::string text) {
    ParseResult result;
    result.usageError = std::move(text);
    return result;
}

ParseResult Parsed(CommandLine line) {
    ParseResult result;
    result.commandLine = std::move(line);
    return result;
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

ParseResult ParseEncrypt(const Split& split) {
    CommandLine line;
    line.command = Command::Encrypt;
    bool formGiven = false;
    bool outputGiven = false;
    for (const Option& option : split.options) {
        switch (option.id) {
            case Opt::Cipher:
                if (option.value == "pc1") {
                    line.cipher = CipherKind::Pc1;
                } else if (option.value == "blowfish") {
                    line.cipher = CipherKind::Blowfish;
                } else {
                    return Usage("-c takes pc1 or blowfish, not " + Quoted(option.value));
                }
                break;
            case Opt::Compress:
                line.compress = true;
                break;
            case Opt::Headers:
                line.encryptHeaders = true;
                break;
            case Opt::IgnoreCase:
                line.caseSensitive = false;
                break;
            case Opt::Form:
                formGiven = true;
                if (option.value == "binary") {
                    line.form = OutputForm::Binary;
                } else if (option.value == "ascii") {
                    line.form = OutputForm::Ascii;
                } else if (option.value == "sfx") {
                    line.form = OutputForm::SelfExtract;
                } else {
                    return Usage("-f takes binary, ascii or sfx, not " + Quoted(option.value));
                }
                break;
            case Opt::PasswordFile:
                line.passwordFile = option.value;
                break;
            case Opt::ShortPassword:
                line.shortPassword = true;
                break;
            case Opt::Output:
                outputGiven = true;
                line.output = option.value;
                break;
            case Opt::Text:
                line.text = true;
                break;
            default:
                break;
        }
    }
    if (!outputGiven || line.output.empty()) {
        return Usage("encrypt needs -o OUT");
    }
    if (line.text && !split.operands.empty()) {
        return Usage("encrypt --text reads its text from standard input and takes no FILE");
    }
    if (!line.text && split.operands.empty()) {
        return Usage("encrypt needs at least one FILE (or --text)");
    }
    if (line.OutputIsStandardOutput()) {
        // The armour is held in memory until the job is done (the header rewrite needs it
        // whole), which only the text of standard input, already held so, can afford.
        if (!line.text) {
            return Usage("-o - goes with --text; FILE... needs an output file");
        }
        if (formGiven && line.form != OutputForm::Ascii) {
            return Usage("-o - writes ASCII armour; -f binary and -f sfx need an output file");
        }
        line.form = OutputForm::Ascii;
    }
    line.files = split.operands;
    return Parsed(std::move(line));
}

ParseResult ParseList(const Split& split) {
    CommandLine line;
    line.command = Command::List;
    for (const Option& option : split.options) {
        if (option.id == Opt::PasswordFile) {
            line.passwordFile = option.value;
        }
    }
    if (split.operands.size() != 1) {
        return Usage(split.operands.empty() ? "list needs an ARCHIVE (or - for standard input)"
                                            : "list takes one ARCHIVE");
    }
    line.archive = split.operands[0];
    return Parsed(std::move(line));
}

ParseResult ParseDecrypt(const Split& split) {
    CommandLine line;
    line.command = Command::Decrypt;
    bool directoryGiven = false;
    for (const Option& option : split.options) {
        switch (option.id) {
            case Opt::PasswordFile:
                line.passwordFile = option.value;
                break;
            case Opt::Directory:
                directoryGiven = true;
                line.directory = option.value;
                break;
            case Opt::Overwrite:
                if (option.value == "ask") {
                    line.overwrite = OverwriteMode::Ask;
                } else if (option.value == "no") {
                    line.overwrite = OverwriteMode::No;
                } else if (option.value == "yes") {
                    line.overwrite = OverwriteMode::Yes;
                } else if (option.value == "all") {
                    line.overwrite = OverwriteMode::All;
                } else {
                    return Usage("--overwrite takes ask, no, yes or all, not " +
                                 Quoted(option.value));
                }
                break;
            case Opt::Stdout:
                line.toStandardOutput = true;
                break;
            default:
                break;
        }
    }
    if (split.operands.empty()) {
        return Usage("decrypt needs an ARCHIVE (or - for standard input)");
    }
    if (directoryGiven && line.directory.empty()) {
        return Usage("-C needs a directory");
    }
    if (directoryGiven && line.toStandardOutput) {
        return Usage("--stdout writes to standard output; -C does not go with it");
    }
    line.archive = split.operands[0];
    line.entries.assign(split.operands.begin() + 1, split.operands.end());
    return Parsed(std::move(line));
}

ParseResult ParseSplit(const Split& split) {
    CommandLine line;
    line.command = Command::Split;
    bool linesGiven = false;
    for (const Option& option : split.options) {
        if (option.id != Opt::Lines) {
            continue;
        }
        linesGiven = true;
        const std::string& text = option.value;
        std::uint32_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The dialog's spin edit: at most 6 digits, from 1.
        if (error != std::errc() || end != text.data() + text.size() || value < 1 ||
            value > 999999) {
            return Usage("-l takes a number of lines from 1 to 999999, not " + Quoted(text));
        }
        line.linesPerFile = value;
    }
    if (!linesGiven) {
        return Usage("split needs -l LINES");
    }
    if (split.operands.size() != 1) {
        return Usage(split.operands.empty() ? "split needs an ASCIIFILE"
                                            : "split takes one ASCIIFILE");
    }
    line.asciiFile = split.operands[0];
    return Parsed(std::move(line));
}

}  // namespace

ParseResult ParseCommandLine(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        return Usage("no command given");
    }
    const std::string& command = arguments[0];
    if (command == "--help" || command == "-h" || command == "help") {
        CommandLine line;
        line.command = Command::Help;
        return Parsed(std::move(line));
    }
    if (command == "--version") {
        CommandLine line;
        line.command = Command::Version;
        return Parsed(std::move(line));
    }
    Split split;
    ParseResult (*parse)(const Split&) = nullptr;
    if (command == "encrypt") {
        split = SplitArguments(arguments, 1, kEncryptOptions);
        parse = &ParseEncrypt;
    } else if (command == "list") {
        split = SplitArguments(arguments, 1, kListOptions);
        parse = &ParseList;
    } else if (command == "decrypt") {
        split = SplitArguments(arguments, 1, kDecryptOptions);
        parse = &ParseDecrypt;
    } else if (command == "split") {
        split = SplitArguments(arguments, 1, kSplitOptions);
        parse = &ParseSplit;
    } else {
        return Usage("unknown command " + Quoted(command));
    }
    if (!split.error.empty()) {
        return Usage(command + ": " + split.error);
    }
    if (HasHelp(split)) {
        CommandLine line;
        line.command = Command::Help;
        return Parsed(std::move(line));
    }
    return parse(split);
}

const char* UsageText() {
    return "Tarnel 2.0 - password-based file and e-mail encryption\n"
           "\n"
           "usage:\n"
           "  tarnel encrypt [-c pc1|blowfish] [-z] [-H] [-i] [-f binary|ascii|sfx]\n"
           "                 [-p PWFILE] [--short-password] -o OUT FILE...\n"
           "  tarnel encrypt --text [options] -o OUT|-\n"
           "  tarnel list [-p PWFILE] ARCHIVE|-\n"
           "  tarnel decrypt [-p PWFILE] [-C DIR] [--overwrite ask|no|yes|all] [--stdout]\n"
           "                 ARCHIVE|- [ENTRY...]\n"
           "  tarnel split -l LINES ASCIIFILE\n"
           "  tarnel wipe files|slack [-n PASSES] [-z] [--yes] FILE...\n"
           "  tarnel wipe slack-drive|free [-n PASSES] [-z] [--yes] PATH\n"
           "                    (see tarnel wipe --help)\n"
           "  tarnel --help | --version\n"
           "\n"
           "encrypt options:\n"
           "  -c pc1|blowfish   cipher: 40-bit PC1 or 160-bit Blowfish (default blowfish)\n"
           "  -z                compress the files (LZSS)\n"
           "  -H                encrypt the entry headers (names, sizes, dates)\n"
           "  -i                password not case sensitive\n"
           "  -f FORM           binary (a .trn file, default), ascii (armour for e-mail)\n"
           "                    or sfx (a self-extracting program)\n"
           "  -o OUT            the archive to write; with --text, - writes ASCII armour to\n"
           "                    standard output\n"
           "  --text            encrypt the text read from standard input\n"
           "  --short-password  accept passwords of fewer than 8 characters\n"
           "\n"
           "decrypt options:\n"
           "  -C DIR            extract into DIR (default: the current directory)\n"
           "  --overwrite MODE  existing files: ask (default; no without a terminal), no,\n"
           "                    yes or all\n"
           "  --stdout          write the one chosen entry to standard output\n"
           "  ENTRY...          entries to extract, by name as listed (default: all)\n"
           "\n"
           "common options:\n"
           "  -p PWFILE         the password is the first line of PWFILE; without -p it is\n"
           "                    asked on the terminal. It is never taken from the command line.\n"
           "  ARCHIVE -         read the archive from standard input\n"
           "\n"
           "split options:\n"
           "  -l LINES          data lines per split file (ASCIIFILE.T01, .T02, ...)\n"
           "\n"
           "Exit status: 0 success, 1 an error or warning was reported (or cancelled),\n"
           "2 usage error. See tarnel(1).\n";
}

}  // namespace tarnel::cli
