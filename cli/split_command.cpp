// tarnel split: the split job over an ASCII archive file, its lines per file from -l.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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

namespace tarnel::cli {

namespace {

struct ArmourFacts {
    bool opened = false;
    int openError = 0;
    bool splittable = false;
    std::string tag;              // of the "Begin" line, "X03" or "X04"
    std::uint32_t dataLines = 0;  // between the "Begin" and the "End TRN" line
};

// What the split job needs to know of an ASCII file the encrypt job wrote: its third line is
// the "Begin" line (the job skips exactly three), and an "End TRN" line ends its data lines.
// Reads the file once through a fixed buffer; only the start of each line is kept.
ArmourFacts InspectArmourFile(const std::string& path) {
    ArmourFacts facts;
    FileHandle file;
    if (const int error = file.OpenRead(path.c_str()); error != 0) {
        facts.openError = error;
        return facts;
    }
    facts.opened = true;
    constexpr std::size_t kKept = 16;
    std::string start;  // the line's first bytes
    std::size_t length = 0;
    std::uint64_t lineNumber = 1;
    std::uint8_t buffer[16 * 1024];
    auto lineEnded = [&]() -> bool {
        std::string_view text(start);
        if (length <= kKept && !text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
        }
        const bool whole = length <= kKept;
        if (lineNumber == 3) {
            if (!whole || text.size() != 12 || text.substr(0, 9) != "Begin TRN" ||
                (text.substr(9) != "X03" && text.substr(9) != "X04")) {
                return true;
            }
            facts.tag = std::string(text.substr(9));
        } else if (lineNumber > 3 && whole && text == "End TRN") {
            facts.dataLines = static_cast<std::uint32_t>(lineNumber - 4);
            facts.splittable = facts.dataLines >= 2;
            return true;
        }
        ++lineNumber;
        start.clear();
        length = 0;
        return false;
    };
    for (;;) {
        const IoResult got = file.Read(buffer, sizeof buffer);
        if (got.error != 0 || got.count == 0) {
            return facts;
        }
        // Line by line through the buffer: only a line's first bytes are kept.
        std::size_t at = 0;
        while (at < got.count) {
            const void* found = std::memchr(buffer + at, '\n', got.count - at);
            const std::size_t end =
                found != nullptr
                    ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - buffer)
                    : got.count;
            const std::size_t piece = end - at;
            if (start.size() < kKept) {
                start.append(reinterpret_cast<const char*>(buffer + at),
                             std::min(piece, kKept - start.size()));
            }
            length += piece;
            if (found == nullptr) {
                break;
            }
            if (lineEnded()) {
                return facts;
            }
            at = end + 1;
        }
        if (lineNumber > 0xFFFFFFF0u) {
            return facts;
        }
    }
}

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
    const std::size_t slash = asciiPath.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = asciiPath.find_last_of('.');
    const std::string base =
        dot != std::string::npos && dot >= nameStart ? asciiPath.substr(0, dot) : asciiPath;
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
