#include "encrypt/split_job.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "format/buffered_io.h"
#include "host/progress_scope.h"
#include "host/session.h"
#include "host/texts.h"
#include "platform/file.h"
#include "platform/new_file.h"
#include "platform/path.h"
#include "platform/writeback.h"

namespace tarnel {

namespace {

constexpr std::uint32_t kMaxSplitFiles = 99;
constexpr std::uint32_t kProposedLines = 750;
constexpr std::uint64_t kWritebackBytes = std::uint64_t{8} << 20;

// The ASCII file's lines, read in large blocks and copied in runs: lines that end in CR LF
// already go out as they lie in the buffer, one write for the run; a line that ends in LF alone,
// or with the end of the file, goes out with CR LF (one CR before its LF is the line end, as for
// any text line). A line longer than the buffer passes in pieces.
class LineCopier {
  public:
    static constexpr std::size_t kCapacity = std::size_t{1} << 20;

    explicit LineCopier(File& file) : file_(file), buffer_(new std::uint8_t[kCapacity]) {}

    // No line left. Writes the pending run first when output is given.
    bool AtEnd(BufferedOutput* output, bool& ok) {
        if (pos_ < end_) {
            return false;
        }
        if (output != nullptr) {
            ok = WriteRun(*output, pos_) && ok;
        }
        std::size_t ignored = 0;
        return !Refill(ignored);
    }

    void SkipLine() {
        for (;;) {
            if (const void* feed = std::memchr(buffer_.get() + pos_, '\n', end_ - pos_)) {
                pos_ = runStart_ = static_cast<std::size_t>(static_cast<const std::uint8_t*>(feed) -
                                                            buffer_.get()) +
                                   1;
                return;
            }
            pos_ = runStart_ = end_;
            std::size_t ignored = 0;
            if (!Refill(ignored)) {
                return;
            }
        }
    }

    // Copies one line as its text and CR LF; false once a write failed (now or for an
    // earlier line of the run).
    bool CopyLine(BufferedOutput& output) {
        bool ok = true;
        std::size_t scanned = pos_;
        for (;;) {
            std::uint8_t* const bytes = buffer_.get();
            if (const void* feed = std::memchr(bytes + scanned, '\n', end_ - scanned)) {
                const auto lf =
                    static_cast<std::size_t>(static_cast<const std::uint8_t*>(feed) - bytes);
                if (lf > pos_ && bytes[lf - 1] == '\r') {
                    pos_ = lf + 1;  // the run grows
                    return ok;
                }
                ok = WriteRun(output, lf) && ok;
                ok = output.Write("\r\n", 2) && ok;
                pos_ = runStart_ = lf + 1;
                return ok;
            }
            ok = WriteRun(output, pos_) && ok;
            if (pos_ == 0 && end_ == kCapacity) {
                // A line longer than the buffer: its bytes so far go out, all but a last CR,
                // which may be the start of its CR LF.
                const std::size_t keep = bytes[end_ - 1] == '\r' ? 1 : 0;
                ok = WriteRun(output, end_ - keep) && ok;
                pos_ = end_ - keep;
            }
            scanned = end_;
            std::size_t shift = 0;
            if (!Refill(shift)) {
                // The file ends inside the line.
                const std::size_t stop = end_ > pos_ && bytes[end_ - 1] == '\r' ? end_ - 1 : end_;
                ok = WriteRun(output, stop) && ok;
                ok = output.Write("\r\n", 2) && ok;
                pos_ = runStart_ = end_;
                return ok;
            }
            scanned -= shift;
        }
    }

    // Writes the lines copied and not yet written.
    bool Flush(BufferedOutput& output) { return WriteRun(output, pos_); }

  private:
    bool WriteRun(BufferedOutput& output, std::size_t upTo) {
        const bool ok =
            upTo <= runStart_ || output.Write(buffer_.get() + runStart_, upTo - runStart_);
        runStart_ = upTo > runStart_ ? upTo : runStart_;
        return ok;
    }

    // Keeps the unread bytes (the run before them is written) and reads more after them;
    // shift: how far they moved. False when the file had no more.
    bool Refill(std::size_t& shift) {
        shift = pos_;
        if (pos_ > 0) {
            std::memmove(buffer_.get(), buffer_.get() + pos_, end_ - pos_);
            end_ -= pos_;
            pos_ = runStart_ = 0;
        }
        const std::size_t got = file_.ReadSome(buffer_.get() + end_, kCapacity - end_);
        end_ += got;
        return got > 0;
    }

    File& file_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t pos_ = 0;       // the next unread byte
    std::size_t end_ = 0;       // the end of the bytes read
    std::size_t runStart_ = 0;  // the first copied byte not yet written
};

// Meter values copied x 100 / whole as the count grows by one, without a division each time.
class MeterCount {
  public:
    explicit MeterCount(std::uint32_t whole) : whole_(whole) {}
    // true when the value changed.
    bool Step() {
        acc_ += 100;
        const std::int64_t before = value_;
        while (whole_ != 0 && acc_ >= whole_) {
            acc_ -= whole_;
            ++value_;
        }
        return value_ != before;
    }
    std::int64_t value() const { return value_; }

  private:
    std::uint64_t whole_;
    std::uint64_t acc_ = 0;
    std::int64_t value_ = 0;
};

bool WriteTextLine(BufferedOutput& output, std::string_view text) {
    const bool ok = output.Write(text.data(), text.size());
    return output.Write("\r\n", 2) && ok;
}

std::string TwoDigits(std::uint32_t number) {
    return (number < 10 ? "0" : "") + std::to_string(number);
}

// The path with the extension of its file-name part removed, then ".T".
std::string SplitBaseName(const std::string& path) {
    return std::string(WithoutExtension(path)) + ".T";
}

// The complete split files not yet named: each one's sync runs on a thread of its own while the
// next split files are written, and each takes its name once its sync is through, in order. The
// directory is synced on those threads too, with the next file, and once more at the end
// (Close): a sync of the directory waits for the device, once a file it would cost the job as
// much as the files' own syncs. Parts left syncing when the job ends by an exception still get
// their names, as they would have before the next parts were begun.
class SyncingParts {
  public:
    // Split files synced at once; more would only queue at the device.
    static constexpr std::size_t kDepth = 2;

    explicit SyncingParts(const TargetDirectory& directory) : directory_(directory) {}
    ~SyncingParts() { (void)Close(); }
    SyncingParts(const SyncingParts&) = delete;
    SyncingParts& operator=(const SyncingParts&) = delete;

    // file is complete; errno of giving it its mode (it is gone then). Settle first.
    int Start(ReplacementFile& file) {
        if (const int error = file.PrepareCommit(); error != 0) {
            return error;
        }
        parts_.push_back(std::make_unique<Part>());
        Part& part = *parts_.back();
        part.file = std::move(file);
        const bool syncNames = namesUnsynced_;
        namesUnsynced_ = false;
        const auto sync = [this, &part, syncNames] {
            int error = part.file.SyncPrepared();
            if (error == 0 && syncNames) {
                error = SyncDirectoryOf(directory_.fd());
            }
            return error;
        };
        try {
            part.sync = std::async(std::launch::async, sync);
        } catch (const std::system_error&) {
            // No thread to be had: synced when it is settled.
            part.sync = std::async(std::launch::deferred, sync);
        }
        return 0;
    }

    // Names the oldest files until at most keep are left unnamed. false: one could not be made
    // durable (or the name before it); it and every later one are gone.
    bool Settle(std::size_t keep) {
        while (parts_.size() > keep) {
            Part& part = *parts_.front();
            int error = part.sync.get();
            if (error == 0) {
                error = part.file.CommitSynced();
            }
            part.file.Discard();
            parts_.pop_front();
            if (error != 0) {
                while (!parts_.empty()) {
                    (void)parts_.front()->sync.get();
                    parts_.front()->file.Discard();
                    parts_.pop_front();
                }
                return false;
            }
            ++named_;
            namesUnsynced_ = true;
        }
        return true;
    }

    // Every file named, and the names made durable.
    bool Close() {
        bool done = Settle(0);
        if (namesUnsynced_) {
            namesUnsynced_ = false;
            done = SyncDirectoryOf(directory_.fd()) == 0 && done;
        }
        return done;
    }

    // The split files that took their names.
    std::uint32_t named() const noexcept { return named_; }

  private:
    struct Part {
        ReplacementFile file;
        std::future<int> sync;
    };

    const TargetDirectory& directory_;
    std::uint32_t named_ = 0;
    bool namesUnsynced_ = false;
    std::deque<std::unique_ptr<Part>> parts_;
};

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
    LineCopier input(ascii);
    for (int skipped = 0; skipped < 3; ++skipped) {
        input.SkipLine();
    }

    const std::string directoryPath = DirectoryPart(base);
    TargetDirectory directory;
    if (directory.Open(directoryPath.c_str()) != 0) {
        host.ShowError("Error creating " + base + TwoDigits(1));
        return JobOutcome::Failed;
    }
    GaugeScope gauge(host, "Splitting " + DisplayName(asciiPath));
    SyncingParts last(directory);
    BufferedOutput output;
    MeterCount total(dataLines);
    // A write error stops the job through `abortFlag` as Cancel does, and is told apart here.
    bool failed = false;
    for (std::uint32_t k = 1; k <= files && !session.abortFlag; ++k) {
        const std::string name = base + TwoDigits(k);
        const std::string shownName = DisplayName(name);
        host.SetGaugePanel(shownName);
        // Each split file is whole or not there: an old one is replaced only by a complete one.
        ReplacementFile replacement;
        if (replacement.TryCreateIn(directory, directoryPath, std::string(FileNamePart(name))) !=
            0) {
            if (!last.Close()) {
                // The file before it failed first, and that ended the job then.
                failed = true;
                host.ReportJobError("Write error, disk may be full.");
                break;
            }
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
        MeterCount inFile(perFile);
        std::uint64_t startedWriteback = 0;
        while (ok && copied < perFile && !input.AtEnd(&output, ok) && !session.abortFlag) {
            ok = input.CopyLine(output) && ok;
            ++copied;
            // The meters change a hundred times a file at most; Cancel is seen after every line.
            if (inFile.Step() || copied == 1) {
                host.SetGaugeMeter1(inFile.value());
            }
            if (total.Step()) {
                host.SetGaugeMeter2(total.value());
            }
            host.ProcessEvents();
            // The device starts on what is written already, so that the sync of the commit
            // has little left to wait for.
            if (output.position() - startedWriteback >= kWritebackBytes) {
                ok = input.Flush(output) && output.Flush() && ok;
                StartWriteback(part.handle().fd(), startedWriteback,
                               output.position() - startedWriteback);
                startedWriteback = output.position();
            }
        }
        ok = input.Flush(output) && ok;
        if (ok && !input.AtEnd(&output, ok)) {
            ok = WriteTextLine(output, "End TRN");
        }
        ok = output.Flush() && ok;
        output.Detach();
        // The files before this one take their names first (their failure is the one to
        // report).
        const bool lastNamed = last.Settle(SyncingParts::kDepth - 1);
        if (!lastNamed || !ok || session.abortFlag) {
            replacement.Discard();
            ok = ok && lastNamed;
        } else {
            ok = last.Start(replacement) == 0;
        }
        if (!ok) {
            failed = true;
            host.ReportJobError("Write error, disk may be full.");
        }
        host.waitPumping(500);
    }
    if (!last.Close() && !failed) {
        failed = true;
        host.ReportJobError("Write error, disk may be full.");
    }
    const std::uint32_t written = last.named();
    gauge.Close();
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
