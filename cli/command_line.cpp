#include "cli/command_line.h"

#include <getopt.h>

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
    PasswordFd,
    ShortPassword,
    Output,
    Text,
    Name,
    Force,
    Quiet,
    Directory,
    Overwrite,
    Stdout,
    Json,
    Lines,
    Help,
};

struct OptionSpec {
    char shortName;        // 0: long only
    const char* longName;  // nullptr: short only
    bool takesValue;
    Opt id;
};

constexpr OptionSpec kPasswordFile = {'p', "password-file", true, Opt::PasswordFile};
constexpr OptionSpec kPasswordFd = {0, "password-fd", true, Opt::PasswordFd};
constexpr OptionSpec kQuiet = {'q', "quiet", false, Opt::Quiet};
constexpr OptionSpec kForce = {0, "force", false, Opt::Force};
constexpr OptionSpec kHelp = {'h', "help", false, Opt::Help};

const std::vector<OptionSpec> kEncryptOptions = {
    {'c', "cipher", true, Opt::Cipher},
    {'z', "compress", false, Opt::Compress},
    {'H', "encrypt-headers", false, Opt::Headers},
    {'i', "ignore-case", false, Opt::IgnoreCase},
    {'f', "form", true, Opt::Form},
    kPasswordFile,
    kPasswordFd,
    {0, "short-password", false, Opt::ShortPassword},
    {'o', "output", true, Opt::Output},
    {0, "text", false, Opt::Text},
    {0, "name", true, Opt::Name},
    kForce,
    kQuiet,
    kHelp,
};
const std::vector<OptionSpec> kListOptions = {
    kPasswordFile, kPasswordFd, {0, "json", false, Opt::Json}, kQuiet, kHelp,
};
const std::vector<OptionSpec> kDecryptOptions = {
    kPasswordFile,
    kPasswordFd,
    {'C', "directory", true, Opt::Directory},
    {0, "overwrite", true, Opt::Overwrite},
    {0, "stdout", false, Opt::Stdout},
    kQuiet,
    kHelp,
};
const std::vector<OptionSpec> kTestOptions = {kPasswordFile, kPasswordFd, kQuiet, kHelp};
const std::vector<OptionSpec> kSplitOptions = {
    {'l', "lines", true, Opt::Lines},
    kForce,
    kQuiet,
    kHelp,
};

struct Option {
    Opt id;
    std::string value;
    std::string spelling;  // for messages: "-c", "--overwrite"
};

struct Split {
    std::vector<Option> options;
    std::vector<std::string> operands;
    std::string error;
};

// getopt_long's value for a spec: its letter, or 256 and up for long-only options.
int ValueOf(const std::vector<OptionSpec>& specs, std::size_t index) {
    return specs[index].shortName != 0 ? specs[index].shortName : 256 + static_cast<int>(index);
}

const OptionSpec* SpecOfValue(const std::vector<OptionSpec>& specs, int value) {
    for (std::size_t i = 0; i < specs.size(); ++i) {
        if (ValueOf(specs, i) == value) {
            return &specs[i];
        }
    }
    return nullptr;
}

std::string SpellingOf(const OptionSpec& spec) {
    return spec.longName != nullptr ? "--" + std::string(spec.longName)
                                    : std::string("-") + spec.shortName;
}

// The message for a long option getopt_long did not take: unknown, or an abbreviation of more
// than one.
std::string UnknownLongOption(const std::vector<OptionSpec>& specs, std::string_view word) {
    std::string_view name = word.substr(2);
    name = name.substr(0, name.find('='));
    std::string candidates;
    for (const OptionSpec& spec : specs) {
        if (spec.longName != nullptr && std::string_view(spec.longName).starts_with(name)) {
            candidates += (candidates.empty() ? "" : ", ") + SpellingOf(spec);
        }
    }
    if (!name.empty() && candidates.find(',') != std::string::npos) {
        return "option --" + std::string(name) + " is ambiguous: " + candidates;
    }
    return "unknown option --" + std::string(name);
}

// Splits the words after the command with getopt_long, in order ("-" first in the option
// string: operands come back as value 1, so POSIXLY_CORRECT changes nothing).
Split SplitArguments(const std::vector<std::string>& arguments, const std::string& command,
                     const std::vector<OptionSpec>& specs) {
    Split out;
    std::string shortOptions = "-:";
    std::vector<option> longOptions;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const OptionSpec& spec = specs[i];
        if (spec.shortName != 0) {
            shortOptions += spec.shortName;
            if (spec.takesValue) {
                shortOptions += ':';
            }
        }
        if (spec.longName != nullptr) {
            longOptions.push_back({spec.longName, spec.takesValue ? required_argument : no_argument,
                                   nullptr, ValueOf(specs, i)});
        }
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    std::vector<std::string> words;
    words.push_back("tarnel " + command);
    words.insert(words.end(), arguments.begin() + 1, arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    char** args = argv.data();

    // 0, not 1: getopt_long starts afresh, as every run in one process must.
    optind = 0;
    opterr = 0;
    for (;;) {
        const int previous = optind == 0 ? 1 : optind;
        const int value =
            ::getopt_long(argc, args, shortOptions.c_str(), longOptions.data(), nullptr);
        if (value == -1) {
            break;
        }
        if (value == 1) {
            out.operands.emplace_back(optarg);
            continue;
        }
        // The word this option came from: optind moves past it only once it is used up.
        const std::string_view word = args[previous] != nullptr ? args[previous] : "";
        const bool longForm = word.starts_with("--");
        if (value == '?' || value == ':') {
            const OptionSpec* spec = SpecOfValue(specs, optopt);
            if (value == ':') {
                out.error = (spec != nullptr ? (longForm ? SpellingOf(*spec)
                                                         : std::string("-") + spec->shortName)
                                             : std::string(word)) +
                            " needs a value";
            } else if (longForm && spec != nullptr) {
                out.error = SpellingOf(*spec) + " takes no value";
            } else if (longForm) {
                out.error = UnknownLongOption(specs, word);
            } else {
                out.error = std::string("unknown option -") + static_cast<char>(optopt);
            }
            break;
        }
        const OptionSpec* spec = SpecOfValue(specs, value);
        if (spec == nullptr) {
            out.error = "unknown option";
            break;
        }
        Option option{spec->id, optarg != nullptr ? std::string(optarg) : std::string(),
                      longForm && spec->longName != nullptr
                          ? SpellingOf(*spec)
                          : std::string("-") + (spec->shortName != 0 ? spec->shortName : '?')};
        out.options.push_back(std::move(option));
    }
    for (int i = optind; i < argc; ++i) {
        out.operands.emplace_back(args[i]);
    }
    optind = 0;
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

// The options every command shares; false with error set for a bad value.
bool TakeCommonOption(const Option& option, CommandLine& line, std::string& error) {
    switch (option.id) {
        case Opt::PasswordFile:
            line.passwordFile = option.value;
            if (option.value.empty()) {
                error = option.spelling + " needs a file name";
                return false;
            }
            return true;
        case Opt::PasswordFd: {
            const std::string& text = option.value;
            int fd = -1;
            const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), fd);
            if (failure != std::errc() || end != text.data() + text.size() || fd < 0) {
                error = "--password-fd takes a descriptor number, not " + Quoted(text);
                return false;
            }
            line.passwordFd = fd;
            return true;
        }
        case Opt::Quiet:
            line.quiet = true;
            return true;
        case Opt::Force:
            line.force = true;
            return true;
        default:
            return true;
    }
}

std::string CheckPasswordOptions(const CommandLine& line, bool archiveFromInput) {
    if (!line.passwordFile.empty() && line.passwordFd >= 0) {
        return "-p and --password-fd do not go together; give one";
    }
    if (line.PasswordFromStandardInput() && archiveFromInput) {
        return "standard input cannot carry both the password and the data; give the password "
               "with -p FILE or --password-fd N";
    }
    return {};
}

ParseResult ParseEncrypt(const Split& split) {
    CommandLine line;
    line.command = Command::Encrypt;
    bool outputGiven = false;
    bool nameGiven = false;
    for (const Option& option : split.options) {
        std::string error;
        if (!TakeCommonOption(option, line, error)) {
            return Usage(error);
        }
        switch (option.id) {
            case Opt::Cipher:
                if (option.value == "pc1") {
                    line.cipher = CipherKind::Pc1;
                } else if (option.value == "blowfish") {
                    line.cipher = CipherKind::Blowfish;
                } else {
                    return Usage(option.spelling + " takes pc1 or blowfish, not " +
                                 Quoted(option.value));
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
                line.formGiven = true;
                if (option.value == "binary") {
                    line.form = OutputForm::Binary;
                } else if (option.value == "ascii") {
                    line.form = OutputForm::Ascii;
                } else if (option.value == "sfx") {
                    line.form = OutputForm::SelfExtract;
                } else {
                    return Usage(option.spelling + " takes binary, ascii or sfx, not " +
                                 Quoted(option.value));
                }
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
            case Opt::Name:
                nameGiven = true;
                line.name = option.value;
                break;
            default:
                break;
        }
    }
    if (!outputGiven || line.output.empty()) {
        return Usage("encrypt needs -o OUT");
    }
    line.files = split.operands;
    if (line.text && !split.operands.empty()) {
        return Usage("encrypt --text reads its text from standard input and takes no FILE");
    }
    if (!line.text && split.operands.empty()) {
        return Usage("encrypt needs at least one FILE (or - for standard input, or --text)");
    }
    bool dashAmongFiles = false;
    for (const std::string& file : line.files) {
        dashAmongFiles = dashAmongFiles || file == "-";
    }
    if (dashAmongFiles && !line.SourceIsStandardInput()) {
        return Usage("- (standard input) is encrypted alone; it does not go with other FILEs");
    }
    if (nameGiven && !line.SourceIsStandardInput()) {
        return Usage("--name names the data of standard input; it goes with the FILE -");
    }
    if (nameGiven && line.name.empty()) {
        return Usage("--name needs a name");
    }
    if (line.text && line.OutputIsStandardOutput() && line.formGiven &&
        line.form != OutputForm::Ascii) {
        return Usage("--text -o - writes ASCII armour; -f binary and -f sfx need an output file");
    }
    if (line.text && line.OutputIsStandardOutput()) {
        line.form = OutputForm::Ascii;
    }
    if (const std::string error =
            CheckPasswordOptions(line, line.text || line.SourceIsStandardInput());
        !error.empty()) {
        return Usage(error);
    }
    return Parsed(std::move(line));
}

ParseResult ParseArchiveReader(const Split& split, Command command) {
    CommandLine line;
    line.command = command;
    bool directoryGiven = false;
    for (const Option& option : split.options) {
        std::string error;
        if (!TakeCommonOption(option, line, error)) {
            return Usage(error);
        }
        switch (option.id) {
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
            case Opt::Json:
                line.json = true;
                break;
            default:
                break;
        }
    }
    const char* verb = command == Command::List   ? "list"
                       : command == Command::Test ? "test"
                                                  : "decrypt";
    if (split.operands.empty()) {
        return Usage(std::string(verb) + " needs an ARCHIVE (or - for standard input)");
    }
    if (command == Command::List && split.operands.size() != 1) {
        return Usage("list takes one ARCHIVE");
    }
    if (directoryGiven && line.directory.empty()) {
        return Usage("-C needs a directory");
    }
    if (directoryGiven && line.toStandardOutput) {
        return Usage("--stdout writes to standard output; -C does not go with it");
    }
    line.archive = split.operands[0];
    line.entries.assign(split.operands.begin() + 1, split.operands.end());
    if (const std::string error = CheckPasswordOptions(line, line.archive == "-"); !error.empty()) {
        return Usage(error);
    }
    return Parsed(std::move(line));
}

ParseResult ParseSplit(const Split& split) {
    CommandLine line;
    line.command = Command::Split;
    bool linesGiven = false;
    for (const Option& option : split.options) {
        std::string error;
        if (!TakeCommonOption(option, line, error)) {
            return Usage(error);
        }
        if (option.id != Opt::Lines) {
            continue;
        }
        linesGiven = true;
        const std::string& text = option.value;
        std::uint32_t value = 0;
        const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The dialog's spin edit: at most 6 digits, from 1.
        if (failure != std::errc() || end != text.data() + text.size() || value < 1 ||
            value > 999999) {
            return Usage(option.spelling + " takes a number of lines from 1 to 999999, not " +
                         Quoted(text));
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

ParseResult HelpOn(Command topic) {
    CommandLine line;
    line.command = Command::Help;
    line.helpTopic = topic;
    return Parsed(std::move(line));
}

struct CommandSpec {
    const char* word;
    Command command;
    const std::vector<OptionSpec>* options;
    ParseResult (*parse)(const Split&);
};

const CommandSpec kCommands[] = {
    {"encrypt", Command::Encrypt, &kEncryptOptions, &ParseEncrypt},
    {"list", Command::List, &kListOptions,
     [](const Split& split) { return ParseArchiveReader(split, Command::List); }},
    {"decrypt", Command::Decrypt, &kDecryptOptions,
     [](const Split& split) { return ParseArchiveReader(split, Command::Decrypt); }},
    {"test", Command::Test, &kTestOptions,
     [](const Split& split) { return ParseArchiveReader(split, Command::Test); }},
    {"split", Command::Split, &kSplitOptions, &ParseSplit},
};

const CommandSpec* CommandNamed(std::string_view word) {
    for (const CommandSpec& spec : kCommands) {
        if (word == spec.word) {
            return &spec;
        }
    }
    return nullptr;
}

}  // namespace

ParseResult ParseCommandLine(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        return Usage("no command given");
    }
    const std::string& word = arguments[0];
    if (word == "--help" || word == "-h") {
        return HelpOn(Command::Help);
    }
    if (word == "help") {
        if (arguments.size() > 1) {
            if (const CommandSpec* spec = CommandNamed(arguments[1])) {
                return HelpOn(spec->command);
            }
        }
        return HelpOn(Command::Help);
    }
    if (word == "--version" || word == "-V") {
        CommandLine line;
        line.command = Command::Version;
        return Parsed(std::move(line));
    }
    const CommandSpec* command = CommandNamed(word);
    if (command == nullptr) {
        return Usage(word.starts_with("-")
                         ? "unknown option " + Quoted(word) + " before the command"
                         : "unknown command " + Quoted(word));
    }
    const Split split = SplitArguments(arguments, word, *command->options);
    if (!split.error.empty()) {
        ParseResult result = Usage(word + ": " + split.error);
        result.command = word;
        return result;
    }
    if (HasHelp(split)) {
        return HelpOn(command->command);
    }
    ParseResult result = command->parse(split);
    if (!result.commandLine) {
        result.command = word;
    }
    return result;
}

namespace {

constexpr const char* kPasswordHelp =
    "  -p, --password-file FILE  the password is the first line of FILE (its CR LF\n"
    "                    removed); - is standard input, /dev/fd/N a descriptor\n"
    "      --password-fd N  the password is the first line read from descriptor N\n"
    "                    Without either it is asked on the terminal. It is never taken\n"
    "                    from the command line or the environment.\n";

constexpr const char* kEncryptHelp =
    "usage:\n"
    "  tarnel encrypt [options] -o OUT|- FILE...\n"
    "  tarnel encrypt [options] [--name NAME] -o OUT|- -\n"
    "  tarnel encrypt --text [options] -o OUT|-\n"
    "\n"
    "Encrypts FILEs into one archive. - as the only FILE encrypts standard input as one\n"
    "entry; --text encrypts the text of standard input as the entry MESSAGE.TXT.\n"
    "\n"
    "  -c, --cipher pc1|blowfish  40-bit PC1 or 160-bit Blowfish (default blowfish)\n"
    "  -z, --compress    compress the files (LZSS)\n"
    "  -H, --encrypt-headers  encrypt the entry headers (names, sizes, dates)\n"
    "  -i, --ignore-case  password not case sensitive\n"
    "  -f, --form FORM   binary (a .trn file, default), ascii (armour for e-mail)\n"
    "                    or sfx (a self-extracting program)\n"
    "  -o, --output OUT  the archive to write; - is standard output\n"
    "      --name NAME   the entry name of standard input (default: OUT less its\n"
    "                    extension, or STDIN)\n"
    "      --text        encrypt the text read from standard input\n"
    "      --short-password  accept passwords of fewer than 8 characters\n"
    "      --force       replace OUT if it exists\n"
    "  -q, --quiet       no summary, no progress\n";

constexpr const char* kListHelp =
    "usage:\n"
    "  tarnel list [options] ARCHIVE|-\n"
    "\n"
    "Lists the entries of an archive (binary, ASCII, split or self-extracting) on\n"
    "standard output. - reads the archive from standard input.\n"
    "\n"
    "      --json        one JSON document instead of the text listing\n"
    "  -q, --quiet       nothing but the listing\n";

constexpr const char* kDecryptHelp =
    "usage:\n"
    "  tarnel decrypt [options] ARCHIVE|- [ENTRY...]\n"
    "\n"
    "Extracts the chosen entries (default: all). ENTRY is a name as listed or a shell\n"
    "pattern ('*.txt'), matched without regard to case.\n"
    "\n"
    "  -C, --directory DIR  extract into DIR (default: the current directory)\n"
    "      --overwrite MODE  existing files: ask (default; no without a terminal), no,\n"
    "                    yes or all\n"
    "      --stdout      write the one chosen entry to standard output\n"
    "  -q, --quiet       no summary, no progress\n";

constexpr const char* kTestHelp =
    "usage:\n"
    "  tarnel test [options] ARCHIVE|- [ENTRY...]\n"
    "\n"
    "Decrypts the chosen entries (default: all) and checks their CRC-32 and length,\n"
    "writing nothing. Exit status 1 names the damaged entries.\n"
    "\n"
    "  -q, --quiet       no summary, no progress\n";

constexpr const char* kSplitHelp =
    "usage:\n"
    "  tarnel split -l LINES [options] ASCIIFILE\n"
    "\n"
    "Splits an ASCII archive into ASCIIFILE.T01, .T02, ... of LINES data lines each.\n"
    "\n"
    "  -l, --lines LINES  data lines per split file (1 to 999999)\n"
    "      --force       replace split files that exist\n"
    "  -q, --quiet       no summary\n";

constexpr const char* kCommonHelp =
    "  -h, --help        this text\n"
    "\n"
    "Exit status: 0 success, 1 an error or warning was reported, an entry was not\n"
    "extracted or the command was cancelled, 2 usage error. See tarnel(1).\n";

}  // namespace

std::string UsageText(Command topic) {
    switch (topic) {
        case Command::Encrypt:
            return std::string(kEncryptHelp) + kPasswordHelp + kCommonHelp;
        case Command::List:
            return std::string(kListHelp) + kPasswordHelp + kCommonHelp;
        case Command::Decrypt:
            return std::string(kDecryptHelp) + kPasswordHelp + kCommonHelp;
        case Command::Test:
            return std::string(kTestHelp) + kPasswordHelp + kCommonHelp;
        case Command::Split:
            return std::string(kSplitHelp) + kCommonHelp;
        default:
            break;
    }
    return std::string(
               "Tarnel 2.0 - password-based file and e-mail encryption\n"
               "\n"
               "usage:\n"
               "  tarnel encrypt [options] -o OUT|- FILE...|-\n"
               "  tarnel encrypt --text [options] -o OUT|-\n"
               "  tarnel list [options] ARCHIVE|-\n"
               "  tarnel decrypt [options] ARCHIVE|- [ENTRY...]\n"
               "  tarnel test [options] ARCHIVE|- [ENTRY...]\n"
               "  tarnel split -l LINES [options] ASCIIFILE\n"
               "  tarnel wipe files|slack|slack-drive|free [options] ...\n") +
           "  tarnel COMMAND --help    the options of COMMAND\n"
           "  tarnel --help | -V, --version\n"
           "\n"
           "Passwords come from -p FILE, --password-fd N or the terminal, never from the\n"
           "command line. Data goes to standard output, messages to standard error.\n"
           "\n"
           "Exit status: 0 success, 1 an error or warning was reported, an entry was not\n"
           "extracted or the command was cancelled, 2 usage error. See tarnel(1).\n";
}

}  // namespace tarnel::cli
