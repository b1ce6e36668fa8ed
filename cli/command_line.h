// The command line of tarnel, parsed into plain data:
//
//     tarnel encrypt [-c pc1|blowfish] [-z] [-H] [-i] [-f binary|ascii|sfx] [PASSWORD]
//                    [--short-password] [--force] [-q] -o OUT|- FILE...
//     tarnel encrypt [options] [--name NAME] -o OUT|- -
//     tarnel encrypt --text [options] -o OUT|-
//     tarnel list [PASSWORD] [--json] ARCHIVE|-
//     tarnel decrypt [PASSWORD] [-C DIR] [--overwrite ask|no|yes|all] [--stdout] [-q]
//                    ARCHIVE|- [ENTRY...]
//     tarnel test [PASSWORD] [-q] ARCHIVE|- [ENTRY...]
//     tarnel split -l LINES [--force] [-q] ASCIIFILE
//     tarnel COMMAND --help | tarnel --help | tarnel -V|--version
//
// where PASSWORD is -p FILE (the first line of FILE; "-" is standard input) or --password-fd N.
//
// Promises: ParseCommandLine looks at nothing but its arguments (no file system, no output).
// Each command is parsed by getopt_long with the usual rules: options and operands in any order,
// "--" ends the options, short options grouped ("-zH") with a value joined or next ("-oOUT",
// "-o OUT"), long options with "=VALUE" or the next word, and any unique abbreviation of a long
// option ("--over"). "-" is an operand. A command line that breaks these rules comes back as a
// usage error text, never as a half-filled command. No option carries a password.
// Needs: format/binary_layout.h (CipherKind), getopt_long (glibc).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "format/binary_layout.h"

namespace tarnel::cli {

enum class Command { Help, Version, Encrypt, List, Decrypt, Test, Split };

// -f.
enum class OutputForm { Binary, Ascii, SelfExtract };

// --overwrite: the answer to "... already exists.  Overwrite?"; Ask asks on the terminal and
// answers No without one.
enum class OverwriteMode { Ask, No, Yes, All };

struct CommandLine {
    Command command = Command::Help;
    // Help: the command whose help is asked for; Help itself for the program's.
    Command helpTopic = Command::Help;

    std::string passwordFile;  // -p; "-" is standard input; empty: see passwordFd
    int passwordFd = -1;       // --password-fd; -1 with passwordFile empty: ask on the terminal
    bool quiet = false;        // -q: no summaries, no progress
    bool force = false;        // --force: replace existing output files

    // encrypt
    CipherKind cipher = CipherKind::Blowfish;  // -c
    bool compress = false;                     // -z
    bool encryptHeaders = false;               // -H
    bool caseSensitive = true;                 // -i clears it
    bool shortPassword = false;                // --short-password: no 8-character minimum
    OutputForm form = OutputForm::Binary;      // -f
    bool formGiven = false;
    bool text = false;               // --text: standard input is the editor's text
    std::string output;              // -o; "-" is standard output
    std::string name;                // --name: the entry name of data read from standard input
    std::vector<std::string> files;  // "-" alone: standard input as one entry

    // list, decrypt, test
    std::string archive;    // "-" is standard input
    std::string directory;  // -C
    OverwriteMode overwrite = OverwriteMode::Ask;
    bool toStandardOutput = false;  // --stdout
    bool json = false;              // list --json
    std::vector<std::string> entries;

    // split
    std::uint32_t linesPerFile = 0;  // -l
    std::string asciiFile;

    bool OutputIsStandardOutput() const { return output == "-"; }
    bool SourceIsStandardInput() const { return files.size() == 1 && files[0] == "-"; }
    bool PasswordFromStandardInput() const { return passwordFile == "-" || passwordFd == 0; }
};

struct ParseResult {
    std::optional<CommandLine> commandLine;
    std::string usageError;  // set when commandLine is not
    // The command whose line broke the rules, for the pointer to its --help.
    std::string command;
};

// arguments: the words after the program's name.
ParseResult ParseCommandLine(const std::vector<std::string>& arguments);

// The text of `tarnel --help`, and of `tarnel COMMAND --help` for topic.
std::string UsageText(Command topic = Command::Help);

}  // namespace tarnel::cli
