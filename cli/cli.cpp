#include "cli/cli.h"

#include <memory>
#include <optional>

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/terminal.h"
#include "cli/terminal_text.h"
#include "cli/wipe_command.h"
#include "encrypt/password_rules.h"
#include "host/session.h"

namespace tarnel::cli {

namespace {

int PrintUsageError(const Environment& environment, const std::string& text,
                    const std::string& command) {
    const std::string help = command.empty() ? "tarnel --help" : "tarnel " + command + " --help";
    WriteAll(environment.streams.error,
             TerminalSafe("tarnel: " + text + "\nTry '" + help + "' for more information.\n"));
    return kExitUsage;
}

const char* CommandWord(Command command) {
    switch (command) {
        case Command::Encrypt:
            return "encrypt";
        case Command::List:
            return "list";
        case Command::Decrypt:
            return "decrypt";
        case Command::Test:
            return "test";
        case Command::Split:
            return "split";
        default:
            return "";
    }
}

DialogAnswers AnswersOf(const CommandLine& line) {
    DialogAnswers answers;
    if (line.command == Command::Encrypt && !line.OutputIsStandardOutput()) {
        answers.saveTarget = line.output;
    }
    answers.passwordFile = line.passwordFile;
    answers.passwordFd = line.passwordFd;
    answers.passwordOptions.caseSensitive = line.caseSensitive;
    answers.passwordOptions.eightCharacters = !line.shortPassword;
    answers.overwrite = line.overwrite;
    if (line.command == Command::Split) {
        answers.linesPerFile = line.linesPerFile;
    }
    return answers;
}

}  // namespace

int ExitStatus(const TerminalHost& host, bool succeeded) {
    if (!host.usageError().empty()) {
        return kExitUsage;
    }
    return succeeded && !host.problemReported() ? kExitSuccess : kExitProblem;
}

int RunTarnel(const std::vector<std::string>& arguments, const Environment& environment) {
    if (!arguments.empty() && arguments.front() == "wipe") {
        return RunWipeCommand(arguments, environment);
    }
    if (arguments.size() >= 2 && arguments[0] == "help" && arguments[1] == "wipe") {
        return RunWipeCommand({"wipe", "--help"}, environment);
    }
    const ParseResult parsed = ParseCommandLine(arguments);
    if (!parsed.commandLine) {
        return PrintUsageError(environment, parsed.usageError, parsed.command);
    }
    const CommandLine& line = *parsed.commandLine;
    switch (line.command) {
        case Command::Help:
            WriteAll(environment.streams.output, UsageText(line.helpTopic));
            return kExitSuccess;
        case Command::Version:
            WriteAll(environment.streams.output, "tarnel " TARNEL_VERSION "\n");
            return kExitSuccess;
        default:
            break;
    }

    Session session;
    session.lastDirectory = ".";
    TerminalHost host(session, environment.streams, Terminal(environment.terminal), AnswersOf(line),
                      environment.progress && !line.quiet);
    MessageStyle style;
    style.prefixed = true;
    style.summariesToError = true;
    style.quiet = line.quiet;
    host.SetMessageStyle(style);
    int status = kExitSuccess;
    switch (line.command) {
        case Command::Encrypt:
            status = RunEncryptCommand(host, line, environment);
            break;
        case Command::List:
            status = RunListCommand(host, line, environment);
            break;
        case Command::Decrypt:
        case Command::Test:
            status = RunDecryptCommand(host, line, environment);
            break;
        case Command::Split:
            status = RunSplitCommand(host, line);
            break;
        default:
            break;
    }
    if (status == kExitUsage) {
        return PrintUsageError(environment, host.usageError(), CommandWord(line.command));
    }
    return status;
}

}  // namespace tarnel::cli
