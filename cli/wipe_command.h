// tarnel wipe: the four wipes of the Wipe page on the command line.
//
//     tarnel wipe files [-r] [-n PASSES] [-z] [--verify] [--yes] FILE|DIR...
//     tarnel wipe slack [-n PASSES] [-z] [--yes] FILE...
//     tarnel wipe slack-drive|free [-n PASSES] [-z] [--trim] [--yes] [--whole-filesystem] PATH
//
// Promises:
// - The same jobs, confirmations and messages as the Wipe button (wipe/wipe_job.h), over a
//   wipe list made of the named files (full paths, sorted as the page sorts them) or over the
//   filesystem mounted at PATH; -n is the passes (1 to 7, default 1), -z "Zeros on last
//   pass". Options are read by getopt_long: short ones combine ("-zn2"), long ones may be
//   abbreviated where unique, and "--" ends them.
// - A drive job refuses a PATH that is not a mount point unless --whole-filesystem is given,
//   and its first line of output (on standard error) names the mount point and the device.
// - With -r, a DIR stands for every regular file under it (wipe/directory_wipe.h, with its
//   refusals before anything is wiped); once all are wiped, the emptied directories are
//   renamed and removed, deepest first.
// - A confirmation is asked on the terminal. Without a terminal, --yes answers it OK; without
//   either nothing is wiped, and the command says why.
// - Exit status as cli/cli.h: 0 when the job ran to its end, 1 when it did not start, was
//   cancelled (Ctrl-C) or stopped on an error, 2 for a usage error (a file that does not exist
//   or is not a regular file counts as one).
// Needs: cli/cli.h (Environment), the terminal host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "host/session.h"
#include "wipe/wipe_settings.h"

namespace tarnel::cli {

struct WipeCommandLine {
    WipeSource source = WipeSource::FilesInList;
    std::uint8_t passes = 1;
    bool zeroLastPass = false;
    bool confirm = false;          // --yes
    bool wholeFilesystem = false;  // --whole-filesystem
    bool recursive = false;        // -r: directories stand for the files under them
    bool verify = false;           // --verify
    bool trim = false;             // --trim
    bool help = false;
    std::vector<std::string> operands;
};

struct WipeParseResult {
    std::optional<WipeCommandLine> commandLine;
    std::string usageError;
};

// arguments: the words after "wipe".
WipeParseResult ParseWipeArguments(const std::vector<std::string>& arguments);

// arguments: the words after the program's name, the first being "wipe".
int RunWipeCommand(const std::vector<std::string>& arguments, const Environment& environment);

// The wipe lines of `tarnel --help` and `tarnel wipe --help`.
const char* WipeUsageText();

}  // namespace tarnel::cli
