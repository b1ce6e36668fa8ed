// The command line of tarnel, parsed into plain data:
//
//     tarnel encrypt [-c pc1|blowfish] [-z] [-H] [-i] [-f binary|ascii|sfx] [-p PWFILE]
//                    [--short-password] -o OUT FILE...
//     tarnel encrypt --text [options] -o OUT|-
//     tarnel list [-p PWFILE] ARCHIVE|-
//     tarnel decrypt [-p PWFILE] [-C DIR] [--overwrite ask|no|yes|all] [--stdout] ARCHIVE|-
//                    [ENTRY...]
//     tarnel split -l LINES ASCIIFILE
//     tarnel --help | --version
//
// Promises: ParseCommandLine looks at nothing but its arguments (no file system, no output).
// Options and operands may come in any order; "--" ends the options; short options may be
// grouped ("-zH") and take their value joined or as the next argument ("-oOUT", "-o OUT"); long
// options take it as "--overwrite=no" or "--overwrite no". "-" is an operand. A command line
// that breaks these rules comes back as a usage error text, never as a half-filled command.
// No option carries a password.
// Needs: format/binary_layout.h (CipherKind).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/binary_layout.h"

namespace tarnel::cli {

enum class Command { Help, Version, Encrypt, List, Decrypt, Split };

// -f; standard output ("-o -") always receives ASCII armour.
enum class OutputForm { Binary, Ascii, SelfExtract };

// --overwrite: the answer to "... already exists.  Overwrite?"; Ask asks on the terminal and
// answers No without one.
enum class OverwriteMode { Ask, No, Yes, All };

struct CommandLine {
    Command command = Command::Help;
    std::string passwordFile;  // -p; empty: ask on the terminal

    // encrypt
    CipherKind cipher = CipherKind::Blowfish;  // -c
    bool compress = false;                     // -z
    bool encryptHeaders = false;               // -H
    bool caseSensitive = true;                 // -i clears it
    bool shortPassword = false;                // --short-password: no 8-character minimum
    OutputForm form = OutputForm::Binary;      // -f
    bool text = false;                         // --text: standard input is the source
    std::string output;                        // -o; "-" (with --text) is standard output
    std::vector<std::string> files;

    // list, decrypt
    std::string archive;    // "-" is standard input
    std::string directory;  // -C
    OverwriteMode overwrite = OverwriteMode::Ask;
    bool toStandardOutput = false;  // --stdout
    std::vector<std::string> entries;

    // split
    std::uint32_t linesPerFile = 0;  // -l
    std::string asciiFile;

    bool OutputIsStandardOutput() const { return output == "-"; }
};

struct ParseResult {
    std::optional<CommandLine> commandLine;
    std::string usageError;  // set when commandLine is not
};

// arguments: the words after the program's name.
ParseResult ParseCommandLine(const std::vector<std::string>& arguments);

// The text of `tarnel --help`.
const char* UsageText();

}  // namespace tarnel::cli
