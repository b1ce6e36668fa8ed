// The start of tarnel2 before any window exists: what the command line asks for, and the
// program-wide names the desktop sees.
//
// Promises: ReadCommandLine takes the program's arguments (argv[1] on): "--help" or "-h" asks for
// the usage text, "--version" for the version line, each alone; "--" ends the options, so that a
// file whose name starts with "-" can still be opened; any other first argument is the archive
// to open (`commandLineFile`), exactly as given. The texts are for standard output and end with
// a line break. SetApplicationNames gives the program its name and desktop file but no display
// name, so that window titles are exactly the captions the program sets.
// Needs: Qt Gui (SetApplicationNames only).
#pragma once

#include <string>
#include <vector>

namespace tarnel {

struct StartRequest {
    enum class Kind { Run, Help, Version };
    Kind kind = Kind::Run;
    std::string file;  // the archive to open; empty for none
};

StartRequest ReadCommandLine(const std::vector<std::string>& arguments);
std::string UsageText();
std::string VersionText();

void SetApplicationNames();

}  // namespace tarnel
