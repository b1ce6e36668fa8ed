// tarnel split: the split job over an ASCII archive file, its lines per file from -l.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/armour_facts.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/output_files.h"
#include "cli/terminal_host.h"
#include "encrypt/split_job.h"
#include "format/armour_reader.h"
#include "host/job_outcome.h"
#include "host/session.h"
#include "host/texts.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/processors.h"

namespace tarnel::cli {

namespace {

// The split files a split of dataLines by linesPerFile writes, as the split job names them:
// the ASCII file's path less its extension, then ".T01", ".T02", ...; none when it would need
// more than the job makes (it refuses that itself).
std::vector<std::string> SplitFilesOf(const std::string& asciiPath, std::uint32_t dataLines,
                                      std::uint32_t linesPerFile) {
    const std::uint32_t highest = dataLines > 1 ? dataLines - 1 : 1;
    const std::uint32_t perFile = std::clamp<std::uint32_t>(linesPerFile, 1, highest);
    const std::uint32_t files = (dataLines + perFile - 1) / perFile;
    std::vector<std::string> names;
    if (files > 99) {
        return names;
    }
    const std::string base(WithoutExtension(asciiPath));
    for (std::uint32_t k = 1; k <= files; ++k) {
        names.push_back(SplitFileName(base + ".T01", k));
    }
    return names;
}

}  // namespace

int RunSplitCommand(TerminalHost& host, const CommandLine& line) {
    const ArmourFacts facts = InspectArmourFile(line.asciiFile);
    if (!facts.opened) {
        host.SetErrorDetail(std::strerror(facts.openError));
        host.ShowError("Error opening " + line.asciiFile);
        return ExitStatus(host, false);
    }
    if (!facts.splittable) {
        host.ShowError(DisplayName(line.asciiFile) +
                       " is not an ASCII TRN file that can be split.");
        return ExitStatus(host, false);
    }
    if (!MayReplace(host,
                    ExistingPaths(SplitFilesOf(line.asciiFile, facts.dataLines, line.linesPerFile)),
                    line.force)) {
        return ExitStatus(host, false);
    }
    // Old split files were allowed above; the job's own question about them is answered so.
    host.ApproveReplacement();
    const JobOutcome outcome = SplitArmourFile(host, line.asciiFile, facts.dataLines, facts.tag);
    return ExitStatus(host, outcome == JobOutcome::Finished && !host.cancelled());
}

}  // namespace tarnel::cli
