#include "cli/wipe_command.h"

#include <charconv>
#include <cstddef>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "cli/terminal.h"
#include "cli/terminal_host.h"
#include "host/file_list.h"
#include "host/session.h"
#include "cli/terminal_text.h"
#include "platform/file.h"
#include "wipe/wipe_job.h"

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

bool OnDrive(WipeSource source) {
    return source == WipeSource::SlackOnDrive || source == WipeSource::FreeDriveSpace;
}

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

int UsageError(const Environment& environment, const std::string& text) {
    WriteAll(
        environment.streams.error,
        TerminalSafe("tarnel: " + text + "\nTry 'tarnel wipe --help' for more information.\n"));
    return kExitUsage;
}

}  // namespace

const char* WipeUsageText() {
    return "  tarnel wipe files|slack [-n PASSES] [-z] [--yes] FILE...\n"
           "  tarnel wipe slack-drive|free [-n PASSES] [-z] [--yes] MOUNTPOINT\n"
           "\n"
           "wipe:\n"
           "  files             overwrite the files, cut them to 0 bytes and delete them\n"
           "  slack             overwrite the rest of each file's last cluster; the files\n"
           "                    keep their contents, length, mode and times\n"
           "  slack-drive       the same for every normal file of the filesystem at\n"
           "                    MOUNTPOINT (no hidden files, no links, not into other mounts)\n"
           "  free              overwrite the free space of the filesystem at MOUNTPOINT\n"
           "  -n PASSES         passes, 1 to 7 (default 1)\n"
           "  -z                zeros on the last pass\n"
           "  --yes             answer the confirmation OK when there is no terminal to ask\n"
           "  Overwriting in place cannot reach old blocks on copy-on-write filesystems\n"
           "  (btrfs, zfs, f2fs, nilfs2), in reflinked files or in an SSD's spare blocks.\n";
}

WipeParseResult ParseWipeArguments(const std::vector<std::string>& arguments) {
    WipeParseResult result;
    WipeCommandLine line;
    bool optionsEnded = false;
    bool sourceSeen = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && word == "--help") {
            line.help = true;
        } else if (!optionsEnded && word == "--yes") {
            line.confirm = true;
        } else if (!optionsEnded && word == "-z") {
            line.zeroLastPass = true;
        } else if (!optionsEnded && word.rfind("-n", 0) == 0) {
            std::string value = word.substr(2);
            if (value.empty()) {
                if (i + 1 == arguments.size()) {
                    result.usageError = "option -n needs a number of passes";
                    return result;
                }
                value = arguments[++i];
            }
            if (!ParsePasses(value, line.passes)) {
                result.usageError = "passes must be 1 to 7, not '" + value + "'";
                return result;
            }
        } else if (!optionsEnded && word.size() > 1 && word[0] == '-') {
            result.usageError = "unknown option '" + word + "' for wipe";
            return result;
        } else if (!sourceSeen) {
            sourceSeen = true;
            bool known = false;
            for (const SourceWord& source : kSources) {
                if (word == source.word) {
                    line.source = source.source;
                    known = true;
                }
            }
            if (!known) {
                result.usageError =
                    "wipe what? '" + word + "' is not files, slack, slack-drive or free";
                return result;
            }
        } else {
            line.operands.push_back(word);
        }
    }
    if (line.help) {
        result.commandLine = line;
        return result;
    }
    if (!sourceSeen) {
        result.usageError = "wipe needs files, slack, slack-drive or free";
    } else if (OnDrive(line.source) && line.operands.size() != 1) {
        result.usageError = "wipe slack-drive and free take one mount point";
    } else if (!OnDrive(line.source) && line.operands.empty()) {
        result.usageError = "wipe files and slack need at least one file";
    } else if (!OnDrive(line.source) && line.operands.size() > FileList::kMaxLines) {
        result.usageError = "at most 1000 files can be wiped at once";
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
    if (OnDrive(line.source)) {
        session.options.WipeDrive = line.operands.front();
    } else {
        for (const std::string& operand : line.operands) {
            // The list holds full paths, as the page's file dialog gives them.
            std::error_code error;
            const std::string path = std::filesystem::absolute(operand, error).string();
            FileStat stat;
            if (TryStatPath(path.c_str(), stat) != 0) {
                return UsageError(environment, operand + " does not exist.");
            }
            if (!stat.isRegular()) {
                return UsageError(environment, operand + " is not a regular file.");
            }
            session.wipeList.Add(path);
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
    WipeSettings settings;
    settings.source = static_cast<std::uint8_t>(line.source);
    settings.passes = line.passes;
    settings.zeroLastPass = line.zeroLastPass;
    return StartWipe(host, settings) == WipeOutcome::Finished ? kExitSuccess : kExitProblem;
}

}  // namespace tarnel::cli
