#include "encrypt/split_job.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "format/buffered_io.h"
#include "host/progress_scope.h"
#include "host/session.h"
#include "host/texts.h"
#include "platform/file.h"
#include "platform/new_file.h"

namespace tarnel {

namespace {

constexpr std::uint32_t kMaxSplitFiles = 99;
constexpr std::uint32_t kProposedLines = 750;

// A text line of the ASCII file, without its LF or CR LF. The buffer is refilled only once it
// is used up, so that a refill reads a whole buffer, never the one line just consumed.
bool ReadTextLine(BufferedInput& input, std::string& line) {
    line.clear();
    for (;;) {
        std::size_t available = input.available();
        if (available == 0) {
            available = input.Fill(BufferedInput::kCapacity);
        }
        if (available == 0) {
            return !line.empty();
        }
        const auto* bytes = input.data();
        const void* feed = std::memchr(bytes, '\n', available);
        if (feed == nullptr) {
            line.append(reinterpret_cast<const char*>(bytes), available);
            input.Consume(available);
            continue;
        }
        const auto length =
            static_cast<std::size_t>(static_cast<const std::uint8_t*>(feed) - bytes);
        line.append(reinterpret_cast<const char*>(bytes), length);
        input.Consume(length + 1);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        return true;
    }
}

bool WriteTextLine(BufferedOutput& output, std::string_view text) {
    const bool ok = output.Write(text.data(), text.size());
    return output.Write("\r\n", 2) && ok;
}

std::string TwoDigits(std::uint32_t number) {
    return (number < 10 ? "0" : "") + std::to_string(number);
}

// The path with the extension of its file-name part removed, then ".T".
std::string SplitBaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of('.');
    std::string base = dot != std::string::npos && dot >= nameStart ? path.substr(0, dot) : path;
    return base + ".T";
}

}  // namespace

JobOutcome SplitArmourFile(Host& host, const std::string& asciiPath, std::uint32_t dataLines,
                           std::string_view tag) {
    Session& session = host.session();
    const std::uint32_t highest = dataLines > 1 ? dataLines - 1 : 1;
    std::uint32_t value = std::min(highest, kProposedLines);
    std::uint32_t perFile = 0;
    std::uint32_t files = 0;
    for (;;) {
        const std::optional<std::uint32_t> chosen = host.AskSplitSize(highest, value);
        if (!chosen) {
            return JobOutcome::NotStarted;
        }
        perFile = std::clamp<std::uint32_t>(*chosen, 1, highest);
        files = (dataLines + perFile - 1) / perFile;
        if (files <= kMaxSplitFiles) {
            break;
        }
        host.ShowError("Cannot create more than 99 split files.");
        value = perFile;
    }

    // Before anything is written: the split never writes over the file it reads, nor over
    // anything that is not a regular file, and old split files go only when the user says so.
    const std::string base = SplitBaseName(asciiPath);
    std::uint32_t existing = 0;
    std::string firstExisting;
    for (std::uint32_t k = 1; k <= files; ++k) {
        const std::string name = base + TwoDigits(k);
        if (IsSameFile(name.c_str(), asciiPath.c_str())) {
            host.ShowError("Cannot split " + DisplayName(asciiPath) + ":\rit would write over " +
                           DisplayName(name) + ", the file being split.");
            return JobOutcome::NotStarted;
        }
        if (const int refused = CheckTarget(name.c_str());
            refused == kNotRegularError || refused == EISDIR) {
            host.ShowError(NotRegularText(DisplayName(name)));
            return JobOutcome::NotStarted;
        }
        if (PathExists(name.c_str())) {
            if (existing++ == 0) {
                firstExisting = DisplayName(name);
            }
        }
    }
    if (existing > 0) {
        const std::string question = existing == 1
                                         ? firstExisting + " already exists.  Overwrite?"
                                         : firstExisting + " and " + std::to_string(existing - 1) +
                                               " more split files already exist.  Overwrite?";
        if (host.MessageBox(MessageKind::Confirmation, Buttons::YesNo, question,
                            Question::ReplaceSplitFiles) != Answer::Yes) {
            return JobOutcome::NotStarted;
        }
    }

    FileHandle handle;
    if (handle.OpenRead(asciiPath.c_str()) != 0) {
        host.ShowError("Error opening " + asciiPath);
        return JobOutcome::Failed;
    }
    File ascii(std::move(handle), asciiPath);
    BufferedInput input;
    input.Attach(&ascii, 0);
    std::string line;
    for (int skipped = 0; skipped < 3; ++skipped) {
        ReadTextLine(input, line);
    }

    GaugeScope gauge(host, "Splitting " + DisplayName(asciiPath));
    BufferedOutput output;
    std::uint32_t total = 0;
    std::uint32_t written = 0;
    // A write error stops the job through `abortFlag` as Cancel does, and is told apart here.
    bool failed = false;
    for (std::uint32_t k = 1; k <= files && !session.abortFlag; ++k) {
        const std::string name = base + TwoDigits(k);
        const std::string shownName = DisplayName(name);
        host.SetGaugePanel(shownName);
        // Each split file is whole or not there: an old one is replaced only by a complete one.
        ReplacementFile replacement;
        if (replacement.TryCreate(name) != 0) {
            gauge.Close();
            host.ShowError("Error creating " + name);
            return JobOutcome::Failed;
        }
        File& part = replacement.file();
        output.Attach(&part, 0);
        bool ok = WriteTextLine(output, "Save this file as " + shownName);
        ok = WriteTextLine(output, "") && ok;
        ok = WriteTextLine(output, "Begin TRN" + std::string(k == 1 ? tag : "")) && ok;
        std::uint32_t copied = 0;
        while (ok && copied < perFile && !input.AtEnd() && !session.abortFlag) {
            ReadTextLine(input, line);
            ok = WriteTextLine(output, line);
            ++copied;
            ++total;
            host.SetGaugeMeter1(std::int64_t{copied} * 100 / perFile);
            host.SetGaugeMeter2(std::int64_t{total} * 100 / dataLines);
            host.ProcessEvents();
        }
        if (ok && !input.AtEnd()) {
            ok = WriteTextLine(output, "End TRN");
        }
        ok = output.Flush() && ok;
        output.Detach();
        if (!ok || session.abortFlag) {
            replacement.Discard();
        } else {
            ok = replacement.Commit() == 0;
            written += ok ? 1 : 0;
        }
        if (!ok) {
            failed = true;
            host.ReportJobError("Write error, disk may be full.");
        }
        host.waitPumping(500);
    }
    gauge.Close();
    input.Detach();
    ascii.Drop();

    if (session.abortFlag) {
        host.ShowInformation("Split function cancelled.");
        return failed ? JobOutcome::Failed : JobOutcome::Cancelled;
    }
    host.ShowInformation(DisplayName(asciiPath) + " has been split into " +
                         std::to_string(written) + " files" + "\r" +
                         "with extensions of .T01 through .T" + TwoDigits(written));
    return JobOutcome::Finished;
}

}  // namespace tarnel
