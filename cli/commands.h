// The commands of tarnel, each over one TerminalHost; used by RunTarnel (cli/cli.h).
//
// Promises: each returns the exit status of cli/cli.h; a usage error that only shows while the
// command runs (no password to be had, -l needing more than 99 files) is left in the host for
// the caller to print.
// Needs: a TerminalHost and its Session.
#pragma once

#include "cli/cli.h"
#include "cli/command_line.h"
#include "cli/terminal_host.h"

namespace tarnel::cli {

// The status for what happened: usage error 2, a failed command or any error or warning 1.
int ExitStatus(const TerminalHost& host, bool succeeded);

int RunEncryptCommand(TerminalHost& host, const CommandLine& line, const Environment& environment);
int RunListCommand(TerminalHost& host, const CommandLine& line, const Environment& environment);
int RunDecryptCommand(TerminalHost& host, const CommandLine& line, const Environment& environment);
int RunSplitCommand(TerminalHost& host, const CommandLine& line);

}  // namespace tarnel::cli
