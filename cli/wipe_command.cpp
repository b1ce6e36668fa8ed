#include "cli/wipe_command.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/terminal.h"
#include "cli/terminal_host.h"
#include "cli/terminal_text.h"
#include "host/file_list.h"
#include "host/job_outcome.h"
#include "host/session.h"
#include "platform/file.h"
#include "platform/io_error.h"
#include "platform/mounts.h"
#include "wipe/directory_wipe.h"
#include "wipe/wipe_common.h"
#include "wipe/wipe_job.h"
#include "wipe/wipe_settings.h"

namespace tarnel::cli {

namespace {

struct SourceWord {
    std::string_view word;
    WipeSource source;
    bool onDrive;
};

constexpr SourceWord kSources[] = {
    {"files", WipeSource::FilesInList, false},
    {"slack", WipeSource::SlackInList, false},
    {"slack-drive", WipeSource::SlackOnDrive, true},
    {"free", WipeSource::FreeDriveSpace, true},
};

// Looks the table up backwards, from value to typed word, and gives an empty view for a source the
// table does not list.
std::string_view SourceName(WipeSource source) {
    for (const SourceWord& word : kSources) {
        if (word.source == source) {
            return word.word;
        }
    }
    return "";
}

// Decides how the operands are read: true means one path that stands for its filesystem, false
// means a list of files. The parser and RunWipeCommand both branch on it, so a new source has to
// be placed here as well as in the table.
bool OnDrive(WipeSource source) {
    return source == WipeSource::SlackOnDrive || source == WipeSource::FreeDriveSpace;
}

// Accepts the text only when all of it is a number in range. from_chars stops at the first
// character that is no digit, so "3x" is caught by the end check, while "" and "-1" give an error
// code. The range is checked on the wide value: 300 is refused before the cast could turn it into
// 44. On failure out is left untouched.
bool ParsePasses(std::string_view text, std::uint8_t& out) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < kMinWipePasses ||
        value > kMaxWipePasses) {
        return false;
    }
    out = static_cast<std::uint8_t>(value);
    return true;
}

// Returns the exit status so that callers can print and leave in one statement. The whole message
// passes TerminalSafe because it quotes operands and paths, which may hold control bytes.
int UsageError(const Environment& environment, const std::string& text) {
    WriteAll(
        environment.streams.error,
        TerminalSafe("tarnel: " + text + "\nTry 'tarnel wipe --help' for more information.\n"));
    return kExitUsage;
}

}  // namespace

// The text has no heading of its own; RunWipeCommand puts "usage:" before it. The pass range and
// its default are written out by hand here, so they must be changed together with kMinWipePasses,
// kMaxWipePasses and WipeCommandLine.
const char* WipeUsageText() {
    return "  tarnel wipe files [-r] [-n PASSES] [-z] [--verify] [--yes] FILE|DIR...\n"
           "  tarnel wipe slack [-n PASSES] [-z] [--yes] FILE...\n"
           "  tarnel wipe slack-drive|free [-n PASSES] [-z] [--trim] [--yes]\n"
           "                    [--whole-filesystem] PATH\n"
           "\n"
           "wipe:\n"
           "  files             overwrite the files, cut them to 0 bytes and delete them\n"
           "  slack             overwrite the rest of each file's last cluster; the files\n"
           "                    keep their contents, length, mode, times and attributes\n"
           "  slack-drive       the same for every normal file of the filesystem at\n"
           "                    PATH (no hidden files, no links, not into other mounts)\n"
           "  free              overwrite the free space of the filesystem at PATH\n"
           "  -n, --passes=N    passes, 1 to 7 (default 1)\n"
           "  -z, --zeros       zeros on the last pass\n"
           "  -y, --yes         answer the confirmation OK when there is no terminal to ask\n"
           "  -r, --recursive   files: every regular file under each DIR, then the emptied\n"
           "                    directories, renamed before they are removed\n"
           "  --verify          files: read the last pass back from the device and compare\n"
           "  --trim            free: afterwards tell the device which blocks are free\n"
           "                    (FITRIM), so that an SSD may erase them; off unless given\n"
           "  --whole-filesystem\n"
           "                    slack-drive, free: PATH may lie anywhere in the filesystem;\n"
           "                    without it PATH must be its mount point\n"
           "  -h, --help        this help\n"
           "  Overwriting in place cannot reach old blocks on copy-on-write filesystems\n"
           "  (btrfs, zfs, f2fs, nilfs2), in reflinked files or in an SSD's spare blocks.\n";
}

// Fills either commandLine or usageError; commandLine stays empty on every refusal, which is what
// the caller tests. The scan runs on getopt's process-wide variables (optind, optarg, optopt), so
// two calls must not overlap.
WipeParseResult ParseWipeArguments(const std::vector<std::string>& arguments) {
    WipeParseResult result;
    WipeCommandLine line;
    // Options without a short letter get values from 256 up, beyond any character, so they cannot
    // collide with the letters in the switch.
    enum : int { kWholeFilesystem = 256, kVerify, kTrim };
    static const option kOptions[] = {
        {"passes", required_argument, nullptr, 'n'},
        {"zeros", no_argument, nullptr, 'z'},
        {"yes", no_argument, nullptr, 'y'},
        {"whole-filesystem", no_argument, nullptr, kWholeFilesystem},
        {"recursive", no_argument, nullptr, 'r'},
        {"verify", no_argument, nullptr, kVerify},
        {"trim", no_argument, nullptr, kTrim},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    // getopt_long works on argv as main receives it: a program name first, then the words.
    std::vector<std::string> words;
    words.reserve(arguments.size() + 1);
    words.emplace_back("tarnel wipe");
    words.insert(words.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of words, so words must be complete before the loop and
    // must neither grow nor go away while argv is in use.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    // A program's argv ends with a null pointer after the last word; argc, taken from words, does
    // not count it.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    // getopt_long moves the operands behind the options in argv, not in words.
    auto at = [&argv](int index) { return std::string(argv[static_cast<std::size_t>(index)]); };

    optind = 0;  // a fresh scan, whatever an earlier one left
    opterr = 0;  // the messages are our own
    for (;;) {
        // The leading colon makes a missing value come back as ':' and not as '?', which gives it
        // a message of its own. With no '+' in front, options may also follow the operands, as in
        // "files a.txt -z".
        const int option = getopt_long(argc, argv.data(), ":n:zyrh", kOptions, nullptr);
        if (option == -1) {
            break;
        }
        switch (option) {
            case 'n':
                // A repeated -n overwrites the earlier value, so "-n 2 -n 5" makes 5 passes.
                if (!ParsePasses(optarg, line.passes)) {
                    result.usageError = "passes must be 1 to 7, not '" + std::string(optarg) + "'";
                    return result;
                }
                break;
            case 'z':
                line.zeroLastPass = true;
                break;
            case 'y':
                line.confirm = true;
                break;
            case kWholeFilesystem:
                line.wholeFilesystem = true;
                break;
            case 'r':
                line.recursive = true;
                break;
            case kVerify:
                line.verify = true;
                break;
            case kTrim:
                line.trim = true;
                break;
            case 'h':
                line.help = true;
                break;
            case ':':
                // The long form --passes carries the value 'n' too, so both spellings end in the
                // first message.
                result.usageError = optopt == 'n' ? "option -n needs a number of passes"
                                                  : "option '" + at(optind - 1) + "' needs a value";
                return result;
            default:
                // An unknown short letter is left in optopt. For an unknown or ambiguous long
                // option optopt is 0, and the word is fetched from argv just before optind, which
                // has already moved past it.
                result.usageError =
                    optopt != 0 ? "unknown option '-" + std::string(1, static_cast<char>(optopt)) +
                                      "' for wipe"
                                : "unknown or ambiguous option '" + at(optind - 1) + "' for wipe";
                return result;
        }
    }
    // Tested before the operands, so "wipe -h" works without a source. A bad option anywhere in
    // the line has already returned its error by now.
    if (line.help) {
        result.commandLine = line;
        return result;
    }
    if (optind >= argc) {
        result.usageError = "wipe needs files, slack, slack-drive or free";
        return result;
    }
    // The scan has moved the options to the front, so optind stands at the first operand. For "-z
    // files a b" that is "files", and the loop below collects a and b.
    const std::string word = at(optind++);
    bool known = false;
    for (const SourceWord& source : kSources) {
        if (word == source.word) {
            line.source = source.source;
            known = true;
        }
    }
    if (!known) {
        result.usageError = "wipe what? '" + word + "' is not files, slack, slack-drive or free";
        return result;
    }
    for (int i = optind; i < argc; ++i) {
        line.operands.push_back(at(i));
    }
    // The first rule broken gives the message, and the command line is handed out only when none
    // is. The file limit here counts operands as typed; RunWipeCommand counts again after -r has
    // expanded directories.
    if (OnDrive(line.source) && line.operands.size() != 1) {
        result.usageError = "wipe slack-drive and free take one mount point";
    } else if (!OnDrive(line.source) && line.operands.empty()) {
        result.usageError = "wipe files and slack need at least one file";
    } else if (!OnDrive(line.source) && line.operands.size() > FileList::kMaxLines) {
        result.usageError = "at most 1000 files can be wiped at once";
    } else if (!OnDrive(line.source) && line.wholeFilesystem) {
        result.usageError = "--whole-filesystem is for slack-drive and free";
    } else if (line.recursive && line.source != WipeSource::FilesInList) {
        result.usageError = "-r is for wipe files";
    } else if (line.verify && line.source != WipeSource::FilesInList) {
        result.usageError = "--verify is for wipe files";
    } else if (line.trim && line.source != WipeSource::FreeDriveSpace) {
        result.usageError = "--trim is for wipe free";
    } else {
        result.commandLine = line;
    }
    return result;
}

int RunWipeCommand(const std::vector<std::string>& arguments, const Environment& environment) {
    const WipeParseResult parsed =
        ParseWipeArguments(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    if (!parsed.commandLine) {
        return UsageError(environment, parsed.usageError);
    }
    const WipeCommandLine& line = *parsed.commandLine;
    if (line.help) {
        WriteAll(environment.streams.output, std::string("usage:\n") + WipeUsageText());
        return kExitSuccess;
    }

    Session session;
    session.lastDirectory = ".";
    std::vector<std::string> directories;  // of -r, deepest first
    if (OnDrive(line.source)) {
        const std::string& path = line.operands.front();
        MountEntry mount;
        try {
            mount = MountOf(path);
        } catch (const IoError& error) {
            return UsageError(environment, path + ": " + error.what());
        }
        // A drive job acts on the whole filesystem that holds PATH: PATH must say so itself.
        if (!line.wholeFilesystem && !IsSameFile(path.c_str(), mount.mountPoint.c_str())) {
            return UsageError(environment, path +
                                               " is not a mount point; the wipe would act on "
                                               "the whole filesystem mounted on " +
                                               mount.mountPoint +
                                               " (name that, or add --whole-filesystem)");
        }
        session.options.WipeDrive = mount.mountPoint;
        // Before any question or warning: the one line that says what will be wiped.
        WriteAll(environment.streams.error, "tarnel: wipe " + std::string(SourceName(line.source)) +
                                                ": " + FilesystemText(mount) + "\n");
    } else {
        std::vector<std::string> files;
        for (const std::string& operand : line.operands) {
            // The list holds full paths, as the page's file dialog gives them.
            std::error_code error;
            const std::string path = std::filesystem::absolute(operand, error).string();
            FileStat stat;
            if (TryStatPath(path.c_str(), stat) != 0) {
                return UsageError(environment, operand + " does not exist.");
            }
            if (line.recursive && stat.isDirectory()) {
                DirectoryTree tree;
                if (const std::string refusal = CollectDirectoryTree(path, tree);
                    !refusal.empty()) {
                    return UsageError(environment, refusal);
                }
                // Trees named twice, or one inside another, give each file once, and each
                // directory once, at its first (deepest) place.
                for (const std::string& file : tree.files) {
                    if (std::find(files.begin(), files.end(), file) == files.end()) {
                        files.push_back(file);
                    }
                }
                for (const std::string& directory : tree.directories) {
                    if (std::find(directories.begin(), directories.end(), directory) ==
                        directories.end()) {
                        directories.push_back(directory);
                    }
                }
                continue;
            }
            if (!stat.isRegular()) {
                return UsageError(environment, operand + " is not a regular file.");
            }
            files.push_back(path);
        }
        if (files.size() > FileList::kMaxLines) {
            return UsageError(environment, "at most 1000 files can be wiped at once");
        }
        for (const std::string& file : files) {
            session.wipeList.Add(file);
        }
    }

    Terminal terminal(environment.terminal);
    if (!terminal.available() && !line.confirm) {
        WriteAll(environment.streams.error,
                 "tarnel: nothing wiped: the confirmation needs a terminal, or --yes\n");
        return kExitProblem;
    }
    DialogAnswers answers;
    answers.confirm = line.confirm;
    TerminalHost host(session, environment.streams, std::move(terminal), answers,
                      environment.progress);
    // As every command: standard output carries nothing but data (a wipe has none), messages
    // go to standard error, errors and warnings after "tarnel: ".
    MessageStyle style;
    style.prefixed = true;
    style.summariesToError = true;
    host.SetMessageStyle(style);
    WipeSettings settings;
    settings.source = line.source;
    settings.passes = line.passes;
    settings.zeroLastPass = line.zeroLastPass;
    settings.verify = line.verify;
    settings.trim = line.trim;
    if (StartWipe(host, settings) != JobOutcome::Finished) {
        return kExitProblem;
    }
    // The trees' files are gone: their directories follow, emptied.
    if (!directories.empty() && RemoveWipedDirectories(host, directories) != directories.size()) {
        return kExitProblem;
    }
    return kExitSuccess;
}

}  // namespace tarnel::cli
