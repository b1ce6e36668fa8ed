// What the commands share about their outputs: existing files that may be replaced, the private
// temporary directory, and copying a finished file to standard output.
//
// Promises:
// - MayReplace lets a command go on over an existing output file only with --force or, on a
//   terminal, when the user says Yes; without a terminal it leaves the usage error
//   "FILE exists; use --force to replace it" in the host. Nothing is changed on the disk.
// - CopyToStream copies a file in fixed pieces (memory stays constant), watching for Ctrl-C;
//   a failure is reported with the system's reason.
// Needs: a TerminalHost; cli/signals.h for the cancel request.
#pragma once

#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/terminal_host.h"

namespace tarnel::cli {

// environment.temporaryDirectory, else DefaultTemporaryDirectory().
std::string TemporaryParent(const Environment& environment);

// false: the command stops (the reason is in the host: a usage error, or a No on the terminal).
bool MayReplace(TerminalHost& host, const std::vector<std::string>& existing, bool force);

// The paths of paths that exist (as anything, links included).
std::vector<std::string> ExistingPaths(const std::vector<std::string>& paths);

// false after an error or a cancel request (reported).
bool CopyToStream(TerminalHost& host, const std::string& path, int fd);

}  // namespace tarnel::cli
