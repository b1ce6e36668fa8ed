// tarnel list and tarnel decrypt: Open of the archive named on the command line (or read from
// standard input), then the listing, or the decrypt job over the chosen entries.

#include <cerrno>
#include <cstring>

#include "cli/commands.h"
#include "cli/entry_names.h"
#include "cli/private_files.h"
#include "cli/signals.h"
#include "decrypt/decrypt_job.h"
#include "decrypt/open_source.h"
#include "platform/file.h"

namespace tarnel::cli {

namespace {

std::string TemporaryParent(const Environment& environment) {
    return environment.temporaryDirectory.empty() ? DefaultTemporaryDirectory()
                                                  : environment.temporaryDirectory;
}

// Opens line.archive ("-": standard input, spooled) and lists it into the host.
class OpenedArchive {
  public:
    OpenedArchive(TerminalHost& host, const Environment& environment)
        : host_(host), environment_(environment) {}

    // false when the command is over (the reason is reported).
    bool Open(const std::string& archive) {
        std::string path = archive;
        if (archive == "-") {
            const int error =
                spool_.Fill(environment_.streams.input, TemporaryParent(environment_));
            if (error == ECANCELED) {
                TakeCancelRequest();
                cancelled_ = true;
                return false;
            }
            if (error != 0) {
                host_.ShowError(std::string("Error reading standard input: ") +
                                std::strerror(error));
                return false;
            }
            path = spool_.path();
        }
        return OpenSource(host_, state_, SourceKind::File, path) == OpenOutcome::Listed;
    }

    DecryptState& state() noexcept { return state_; }
    bool cancelled() const noexcept { return cancelled_; }

  private:
    TerminalHost& host_;
    const Environment& environment_;
    InputSpool spool_;
    DecryptState state_;
    bool cancelled_ = false;
};

// Selects the entries named on the command line (all when none is); false after an error.
bool SelectEntries(TerminalHost& host, const DecryptState& state,
                   const std::vector<std::string>& names) {
    if (names.empty()) {
        host.SelectAllDecryptLines();
        return true;
    }
    const std::vector<std::string>& lines = host.decryptLines();
    bool ok = true;
    for (const std::string& name : names) {
        bool found = false;
        for (std::size_t i = 0; i < state.EntryCount && i < lines.size(); ++i) {
            if (EntryNameMatches(name, EntryNameOfLine(lines[i], state.EntryPlainSizes[i]))) {
                host.SelectDecryptLine(i);
                found = true;
            }
        }
        if (!found) {
            host.ShowError(name + " is not in " + state.sourceName);
            ok = false;
        }
    }
    return ok;
}

std::size_t SelectedCount(TerminalHost& host) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < host.DecryptLineCount(); ++i) {
        if (host.IsDecryptLineSelected(i)) {
            ++count;
        }
    }
    return count;
}

}  // namespace

int RunListCommand(TerminalHost& host, const CommandLine& line, const Environment& environment) {
    OpenedArchive archive(host, environment);
    if (!archive.Open(line.archive)) {
        return ExitStatus(host, false);
    }
    std::string text = host.decryptLabel(DecryptLabelId::DecryptLabel) + "\n";
    std::string info;
    for (const DecryptLabelId label : {DecryptLabelId::DecryptLabelA, DecryptLabelId::DecryptLabelB,
                                       DecryptLabelId::DecryptLabelC}) {
        if (!host.decryptLabel(label).empty()) {
            info += (info.empty() ? "" : ", ") + host.decryptLabel(label);
        }
    }
    text += info;
    for (std::size_t i = 0; i < archive.state().EntryCount && i < host.decryptLines().size(); ++i) {
        text += "\n" + host.decryptLines()[i];
    }
    host.PrintInformation(text);
    return ExitStatus(host, true);
}

int RunDecryptCommand(TerminalHost& host, const CommandLine& line, const Environment& environment) {
    if (!line.directory.empty() && !IsDirectory(line.directory.c_str())) {
        host.ShowError("Cannot extract into " + line.directory + ": it is not a directory.");
        return ExitStatus(host, false);
    }
    OpenedArchive archive(host, environment);
    if (!archive.Open(line.archive)) {
        return ExitStatus(host, false);
    }
    DecryptState& state = archive.state();
    if (!SelectEntries(host, state, line.entries)) {
        return ExitStatus(host, false);
    }

    DecryptSettings settings;
    settings.target = TargetKind::DiskFiles;
    settings.directory = line.directory.empty() ? std::string(".") : line.directory;
    if (line.toStandardOutput) {
        if (const std::size_t selected = SelectedCount(host); selected != 1) {
            host.SetUsageError("--stdout writes one entry, and " + std::to_string(selected) +
                               " are chosen; name the one to write");
            return ExitStatus(host, false);
        }
        if (state.isVersion1) {
            // Its decryptors write files only, and plaintext is never spooled to a disk.
            host.ShowError(
                "--stdout cannot write entries of version 1.0 archives; extract them "
                "into a directory (-C DIR).");
            return ExitStatus(host, false);
        }
        // Straight through: the CRC result comes at the end, in the messages and the status.
        settings.outputStream = environment.streams.output;
        host.SetOutputCarriesData(true);
    }

    const DecryptResult result = StartDecrypt(host, state, settings);
    const bool ok = result.outcome == DecryptOutcome::Finished && !host.session().abortFlag;
    return ExitStatus(host, ok && !host.cancelled());
}

}  // namespace tarnel::cli
