// tarnel encrypt: the files of the command line (or standard input, --text) through the
// encrypt job into a binary, ASCII or self-extracting file, or as armour onto standard output.
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/terminal_host.h"
#include "encrypt/encrypt_job.h"
#include "encrypt/encrypt_settings.h"
#include "host/file_list.h"
#include "host/session.h"
#include "platform/file.h"

namespace tarnel::cli {

namespace {

EncryptTarget TargetOf(const CommandLine& line) {
    if (line.OutputIsStandardOutput()) {
        // The editor target: the armour is collected in `Editor3` and handed over whole when
        // the job is done, so standard output never receives half an archive.
        return EncryptTarget::Editor;
    }
    switch (line.form) {
        case OutputForm::Binary:
            return EncryptTarget::BinaryFile;
        case OutputForm::Ascii:
            return EncryptTarget::AsciiFile;
        case OutputForm::SelfExtract:
            return EncryptTarget::SelfExtract;
    }
    return EncryptTarget::BinaryFile;
}

// The encrypt list from the command line, with the list's own rules; false after an error.
bool FillEncryptList(TerminalHost& host, const std::vector<std::string>& files) {
    if (files.size() > FileList::kMaxLines) {
        host.ShowError("1000 file limit has been reached.");
        return false;
    }
    bool ok = true;
    for (const std::string& path : files) {
        FileStat stat;
        if (TryStatPath(path.c_str(), stat, true) != 0) {
            host.ShowError(path + " does not exist.");
            ok = false;
        } else if (!stat.isRegular()) {
            host.ShowError(path + " is not a regular file.");
            ok = false;
        }
    }
    if (!ok) {
        return false;
    }
    FileList& list = host.session().encryptList;
    for (const std::string& path : files) {
        list.Add(path);
    }
    return true;
}

}  // namespace

int RunEncryptCommand(TerminalHost& host, const CommandLine& line, const Environment& environment) {
    Session& session = host.session();
    if (!line.text && !FillEncryptList(host, line.files)) {
        return ExitStatus(host, false);
    }
    host.SetOutputCarriesData(line.OutputIsStandardOutput());

    EncryptSettings settings;
    settings.source = line.text ? EncryptSource::Editor : EncryptSource::FileList;
    settings.target = TargetOf(line);
    settings.cipher = line.cipher;
    settings.compress = line.compress;
    settings.encryptHeaders = line.encryptHeaders;
    settings.stubDirectory = environment.stubDirectory;

    const EncryptOutcome outcome = StartEncrypt(host, settings);
    // After a successful job, `abortFlag` tells of a split job that was cancelled.
    return ExitStatus(host, outcome == EncryptOutcome::Encrypted && !session.abortFlag);
}

}  // namespace tarnel::cli
