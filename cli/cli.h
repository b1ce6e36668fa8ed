// RunTarnel: the tarnel program without its main(), so that tests run it in-process with
// streams and a terminal of their own.
//
// Promises:
// - Runs one command of cli/command_line.h over the same jobs as the desktop program (encrypt
//   job, Open and list, decrypt job, split job) with a TerminalHost, and returns the exit
//   status: 0 success; 1 when an error or a warning was reported, a chosen entry was not
//   extracted (or, for test, failed its check), or the job was cancelled (Ctrl-C, Cancel at a
//   question) or did not start (a password dialog broken off); 2 for a usage error, which is
//   printed as "tarnel: <what>" with a pointer to the command's --help.
// - Standard output carries only data: listings, --stdout, "-o -". Summaries go to standard
//   error (none with -q), errors and warnings there too, starting with "tarnel: ".
// - An archive given as "-" is read from standard input through an InputSpool, so memory stays
//   constant for archives of any size; "-o -" makes the archive in a PrivateDirectory and copies
//   it out. A split set read as one stream is joined there, and a self-extracting file is read
//   as the archive behind its stub. Encrypt's data given as "-" goes through an InputStore and
//   an InputFeeder (cli/private_files.h): none of its plaintext reaches a file, and memory holds
//   at most the store's bound of it.
// - Nothing is written to the process's own streams except through environment's descriptors.
// Needs: environment; the caller installs the signal handlers (cli/signals.h) if it wants
// Ctrl-C to cancel.
#pragma once

#include <string>
#include <vector>

#include "cli/terminal_host.h"

namespace tarnel::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitProblem = 1;
inline constexpr int kExitUsage = 2;

struct Environment {
    Streams streams;
    int terminal = -1;      // the user's terminal (read and write), -1: none
    bool progress = false;  // draw `Tgauge` on the error stream
    // Where "TRNSFX.DAT" lies; empty: beside the program, then <prefix>/lib/tarnel.
    std::string stubDirectory;
    // Where private temporary files go; empty: DefaultTemporaryDirectory().
    std::string temporaryDirectory;
};

// arguments: the words after the program's name.
int RunTarnel(const std::vector<std::string>& arguments, const Environment& environment);

}  // namespace tarnel::cli
