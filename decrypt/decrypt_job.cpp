#include <errno.h>

#include "decrypt/decrypt_job.h"

#include <array>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "crypto/crc32.h"
#include "crypto/lzss.h"
#include "decrypt/open_source.h"
#include "decrypt/source_reader.h"
#include "decrypt/version1_job.h"
#include "format/archive_names.h"
#include "format/armour_reader.h"
#include "format/binary_layout.h"
#include "host/line_store.h"
#include "host/percent_meter.h"
#include "host/progress_scope.h"
#include "host/scope_exit.h"
#include "host/session.h"
#include "host/texts.h"
#include "platform/dos_time.h"
#include "platform/file.h"
#include "platform/io_error.h"
#include "platform/new_file.h"

namespace tarnel {

namespace {

constexpr std::string_view kEndOfText = "Unexpected end of file reached.";
constexpr std::string_view kWriteError = "Write error, disk may be full.";
// What the editor and the clipboard take of one entry: text, not whole disks in several
// copies.
constexpr std::uint32_t kTextTargetLimit = 16u << 20;

class DecryptJob {
  public:
    DecryptJob(Host& host, DecryptState& state, const DecryptSettings& settings)
        : host_(host),
          session_(host.session()),
          state_(state),
          settings_(settings),
          reader_(host) {}

    DecryptResult Run();

    // The next chunk of the current entry's data area, decrypted into buffer (8192 bytes);
    // the count of meaningful bytes, 0 at the end or after an error or Cancel.
    std::size_t ReadDataBlock(std::uint8_t* buffer);
    // n plain bytes to the target; false when the job is to stop.
    bool WriteDataBlock(const std::uint8_t* data, std::size_t n);

  private:
    enum class Step { Next, Stop };

    bool OpenSourceAgain();
    Step DecryptEntry(std::size_t index);
    Step Unpack(const EntryHeader& entry, const std::string& name, bool& unknownMethod);
    Step Finish(const EntryHeader& entry, const std::string& name, bool unknownMethod,
                bool oldFileExisted);
    void ShowResult();

    Host& host_;
    Session& session_;
    DecryptState& state_;
    const DecryptSettings& settings_;
    SourceReader reader_;
    std::string directory_;

    std::unique_ptr<std::uint8_t[]> workBuffer_;
    // Opened once: every file of the job lands in this directory, even if its path changes.
    TargetDirectory targetDirectory_;
    ReplacementFile output_;
    FileHandle stream_;  // borrowed settings_.outputStream, released when the job ends
    bool streamFailed_ = false;
    std::uint64_t totalSize_ = 0;
    std::uint64_t totalDone_ = 0;
    std::uint64_t fileDone_ = 0;
    std::uint32_t plainSize_ = 0;
    std::uint32_t remaining_ = 0;
    std::uint32_t crc_ = kCrc32Start;
    // The entry's data ended early, or yielded more than its `PlainSize`: what came out is
    // damaged, not cancelled.
    bool damaged_ = false;
    bool oversize_ = false;
    std::uint32_t filesDone_ = 0;
    bool overwriteAll_ = false;
    std::string pendingLine_;
    std::string placedName_;  // the entry that reached the editor or the clipboard
    JobOutcome stopReason_ = JobOutcome::Finished;
    // `abortFlag` rose inside event processing: Cancel in `Tgauge`, not an error report.
    bool cancelled_ = false;
    std::exception_ptr codecError_;

    bool Streaming() const noexcept {
        return settings_.target == TargetKind::DiskFiles && settings_.outputStream >= 0;
    }

    JobOutcome StopReasonOfAbort() const {
        return cancelled_ || session_.gaugeCancelled ? JobOutcome::Cancelled : JobOutcome::Failed;
    }
};

DecryptResult DecryptJob::Run() {
    const TargetKind target = settings_.target;
    directory_ = !settings_.directory.empty()      ? settings_.directory
                 : !session_.lastDirectory.empty() ? session_.lastDirectory
                                                   : std::string(".");
    if (state_.isVersion1) {
        if (target != TargetKind::DiskFiles) {
            host_.ShowError(
                "Source and target must be disk files\rwhen decrypting version 1.0 files.");
            return {JobOutcome::NotStarted, 0};
        }
        const Version1Archive archive = Version1ArchiveOf(state_);
        return state_.isBinary ? DecryptVersion1Binary(host_, archive, state_.Version,
                                                       state_.EntryCount, directory_)
                               : DecryptVersion1Ascii(host_, archive, state_.Version,
                                                      state_.EntryCount, directory_);
    }

    std::size_t selected = 0;
    for (std::size_t i = 0; i < state_.EntryCount; ++i) {
        if (host_.IsDecryptLineSelected(i)) {
            ++selected;
            totalSize_ += state_.EntryPlainSizes[i];
        }
    }
    if (target != TargetKind::DiskFiles && selected > 1) {
        host_.ShowError("Only 1 file at a time can be decrypted\rinto the editor or clipboard.");
        return {JobOutcome::NotStarted, 0};
    }
    if (target == TargetKind::Editor && selected == 1 && state_.sourceKind != SourceKind::Editor &&
        !host_.confirmEditorChanges()) {
        return {JobOutcome::NotStarted, 0};
    }
    if (!state_.passwordAccepted && !CheckPassword(host_, state_)) {
        return {JobOutcome::NotStarted, 0};
    }

    if (Streaming()) {
        stream_ = FileHandle(settings_.outputStream);
    } else if (target == TargetKind::DiskFiles) {
        // A directory that cannot be opened shows as "Error creating" at the first entry.
        (void)targetDirectory_.Open(directory_.c_str());
    }
    const ScopeExit releaseStream([this]() noexcept { (void)stream_.release(); });
    GaugeScope gauge(host_, "Decrypting from " + state_.sourceName);
    try {
        if (!OpenSourceAgain()) {
            return {JobOutcome::Failed, 0};
        }
        workBuffer_.reset(new std::uint8_t[kDataBlockSize]);
        for (std::size_t i = 0; i < state_.EntryCount; ++i) {
            if (!host_.IsDecryptLineSelected(i)) {
                continue;
            }
            if (session_.abortFlag || DecryptEntry(i) == Step::Stop) {
                if (stopReason_ == JobOutcome::Finished) {
                    stopReason_ = StopReasonOfAbort();
                }
                break;
            }
        }
    } catch (const IoError& error) {
        output_.Discard();
        reader_.Close();
        gauge.Close();
        host_.ReportJobError(error.what());
        return {JobOutcome::Failed, filesDone_};
    }
    reader_.Close();
    gauge.Close();
    workBuffer_.reset();
    ShowResult();
    return {stopReason_, filesDone_};
}

bool DecryptJob::OpenSourceAgain() {
    if (state_.sourceKind != SourceKind::File) {
        reader_.SetLineStore(session_.Editor3);
        return true;
    }
    if (state_.isSplit) {
        // Each entry opens the split file it starts in.
        reader_.armour().SetSplit(true, state_.sourcePath, 1);
        return true;
    }
    const int error = state_.isBinary ? reader_.OpenBinary(state_.sourcePath)
                                      : reader_.OpenAscii(state_.sourcePath, false);
    if (error != 0) {
        host_.ReportJobError("Error opening " + state_.sourceName);
        return false;
    }
    return true;
}

DecryptJob::Step DecryptJob::DecryptEntry(std::size_t index) {
    const TargetKind target = settings_.target;
    ArmourReader& armour = reader_.armour();

    if (state_.sourceKind == SourceKind::File && state_.isSplit) {
        const unsigned number = state_.EntrySplitFiles[index];
        const std::string splitName = SplitFileName(state_.sourcePath, number);
        if (armour.OpenSplitFile(number) != 0) {
            host_.ReportJobError("Error opening split file:\r" + splitName);
            stopReason_ = JobOutcome::Failed;
            return Step::Stop;
        }
        host_.SetGaugeCaption("Decrypting from " + DisplayName(splitName));
    }
    if (state_.sourceKind == SourceKind::File) {
        reader_.Seek(state_.EntryPositions[index]);
    } else {
        armour.lineNumber = static_cast<std::uint32_t>(state_.EntryPositions[index]);
    }
    reader_.StartNewLine();

    EntryHeader entry;
    const EntryReadResult result = ReadEntryHeader(
        reader_.AsByteSource(), state_.header.HeadersEncrypted != 0, state_.cipher, entry);
    reader_.RethrowReadError();
    reader_.StartNewLine();
    if (session_.abortFlag) {
        // Cancel while a split file's seam was read, or the reader's own error report.
        stopReason_ = StopReasonOfAbort();
        return Step::Stop;
    }
    if (result.status == EntryReadStatus::ShortRead) {
        host_.ReportJobError(kEndOfText);
        stopReason_ = JobOutcome::Failed;
        return Step::Stop;
    }
    if (result.status == EntryReadStatus::Corrupted) {
        host_.ShowError("File has a corrupted local header");
        detail::ResetSource(host_, state_);
        stopReason_ = JobOutcome::Failed;
        return Step::Stop;
    }

    const std::string name(entry.Name, entry.nameLength);
    bool oldFileExisted = false;
    FileStat old;
    const bool toDisk = target == TargetKind::DiskFiles && !settings_.checkOnly && !Streaming();
    if (toDisk) {
        oldFileExisted =
            targetDirectory_.isOpen() && targetDirectory_.StatName(name.c_str(), old) == 0;
        if (oldFileExisted && CheckTargetStat(old) == kNotRegularError) {
            host_.ShowError(NotRegularText(name));
            totalSize_ -= state_.EntryPlainSizes[index];
            return Step::Next;
        }
        if (oldFileExisted && !overwriteAll_) {
            const Answer answer = host_.MessageBox(
                MessageKind::Confirmation, Buttons::YesNoCancelAll,
                name + " already exists.  Overwrite?", Question::OverwriteFileOrAll);
            if (answer == Answer::No) {
                totalSize_ -= state_.EntryPlainSizes[index];
                return Step::Next;
            }
            if (answer == Answer::Cancel) {
                stopReason_ = JobOutcome::Cancelled;
                return Step::Stop;
            }
            if (answer == Answer::All) {
                overwriteAll_ = true;
            }
        }
        if (oldFileExisted && old.isRegular() && old.links > 1) {
            host_.ShowWarning(HardLinksText(name));
        }
    }

    std::uint8_t dataIv[kIvSize];
    const std::size_t got = reader_.ReadArchiveBytes(sizeof dataIv, dataIv);
    if (session_.abortFlag || got < sizeof dataIv) {
        if (!session_.abortFlag) {
            host_.ReportJobError(kEndOfText);
        }
        stopReason_ = StopReasonOfAbort();
        return Step::Stop;
    }
    ArchiveCipherStart(state_.cipher, dataIv);
    host_.SetGaugePanel(name);
    host_.SetGaugeMeter1(0);

    if (target != TargetKind::DiskFiles && entry.PlainSize > kTextTargetLimit) {
        host_.ShowError(name + " is too large for the " +
                        (target == TargetKind::Editor ? "editor" : "clipboard") + " (" +
                        std::to_string(entry.PlainSize) + " bytes; at most " +
                        std::to_string(kTextTargetLimit) + ").");
        stopReason_ = JobOutcome::Failed;
        return Step::Stop;
    }
    if (Streaming()) {
        // The bytes go straight out; nothing is created.
    } else if (toDisk) {
        const int error = !targetDirectory_.isOpen()
                              ? ENOENT
                              : output_.TryCreateIn(targetDirectory_, directory_, name);
        if (error != 0) {
            host_.ShowError("Error creating " + name);
            detail::ResetSource(host_, state_);
            stopReason_ = JobOutcome::Failed;
            return Step::Stop;
        }
    } else if (!settings_.checkOnly) {
        session_.Editor2.Clear();
    }

    remaining_ = entry.StoredSize;
    plainSize_ = entry.PlainSize;
    fileDone_ = 0;
    crc_ = kCrc32Start;
    damaged_ = false;
    oversize_ = false;
    pendingLine_.clear();
    bool unknownMethod = false;
    if (Unpack(entry, name, unknownMethod) == Step::Stop) {
        return Step::Stop;
    }
    reader_.StartNewLine();
    crc_ = ~crc_;
    return Finish(entry, name, unknownMethod, oldFileExisted);
}

DecryptJob::Step DecryptJob::Unpack(const EntryHeader& entry, const std::string& name,
                                    bool& unknownMethod) {
    if (remaining_ == 0) {
        return Step::Next;
    }
    if (entry.Method == 0) {
        while (remaining_ > 0 && !session_.abortFlag) {
            const std::size_t n = ReadDataBlock(workBuffer_.get());
            if (n == 0 || !WriteDataBlock(workBuffer_.get(), n)) {
                break;
            }
        }
    } else if (entry.Method == 1) {
        auto codec = std::make_unique<LzssCodec>();
        LzssStreams streams;
        streams.context = this;
        streams.input = workBuffer_.get();
        // The codec is built without exceptions in mind: an error of the source or the target
        // stops the run and is rethrown once the codec has returned.
        streams.refill = [](void* context, std::uint8_t* buffer) -> int {
            auto* job = static_cast<DecryptJob*>(context);
            try {
                return static_cast<int>(job->ReadDataBlock(buffer));
            } catch (...) {
                job->codecError_ = std::current_exception();
                return -1;
            }
        };
        streams.flush = [](void* context, const std::uint8_t* data, std::size_t count) {
            auto* job = static_cast<DecryptJob*>(context);
            try {
                return job->WriteDataBlock(data, count);
            } catch (...) {
                job->codecError_ = std::current_exception();
                return false;
            }
        };
        if (LzssDecompress(*codec, streams) == LzssResult::kDone && !session_.abortFlag) {
            LzssFinish(*codec, streams);
        }
        if (codecError_) {
            std::rethrow_exception(std::exchange(codecError_, nullptr));
        }
    } else {
        host_.ShowError("Unknown compression method for " + name);
        unknownMethod = true;
    }
    return Step::Next;
}

DecryptJob::Step DecryptJob::Finish(const EntryHeader& entry, const std::string& name,
                                    bool unknownMethod, bool oldFileExisted) {
    const TargetKind target = settings_.target;
    // A damaged entry never replaces a file: it is kept beside it, under a name the warning
    // gives. Cancel and write errors leave nothing.
    const bool damaged = damaged_ || crc_ != entry.Crc;
    std::string kept;
    if (target == TargetKind::DiskFiles && !settings_.checkOnly && !Streaming()) {
        // An entry of an unknown method was not decrypted: it leaves no file.
        if ((session_.abortFlag && !damaged_) || unknownMethod) {
            output_.Discard();
        } else {
            if (const std::optional<std::time_t> moment = DosStampTime(entry.FileStamp)) {
                const timespec stamp{*moment, 0};
                // A stamp the file system refuses is not worth failing the entry for.
                (void)output_.file().handle().SetTimes(stamp, stamp);
            }
            if (output_.file().Sync() != 0) {
                output_.Discard();
                host_.ReportJobError(kWriteError);
            } else if (damaged && oldFileExisted ? output_.CommitBeside(kept) != 0
                                                 : output_.Commit() != 0) {
                host_.ReportJobError("Error creating " + name);
            }
        }
    }
    if (oversize_ || (damaged_ && target == TargetKind::DiskFiles && !Streaming())) {
        const std::string what = oversize_ ? OversizeText(name) : IncompleteText(name);
        host_.ShowWarning(kept.empty() ? what : what + "\r" + DamagedKeptText(kept));
    }
    if (session_.abortFlag) {
        if (stopReason_ == JobOutcome::Finished) {
            stopReason_ = StopReasonOfAbort();
        }
        return Step::Stop;
    }
    if (unknownMethod) {
        return Step::Next;
    }
    if (target != TargetKind::DiskFiles) {
        if (!pendingLine_.empty()) {
            session_.Editor2.Append(pendingLine_);
            pendingLine_.clear();
        }
        if (target == TargetKind::Editor) {
            host_.SetEditorText(session_.Editor2);
            session_.Editor2.Clear();
            host_.SetEditorFileName(ListedName(name));
            host_.SetEditorModified(true);
        } else {
            const bool copied = host_.CopyToClipboard(session_.Editor2, ClipboardText::Decrypted);
            session_.Editor2.Clear();
            if (!copied) {
                host_.ReportJobError("Error placing text onto clipboard.\rFile may be too large.");
                stopReason_ = JobOutcome::Failed;
                return Step::Stop;
            }
        }
        placedName_ = name;
    }
    ++filesDone_;
    if (crc_ != entry.Crc) {
        host_.ShowWarning(kept.empty()
                              ? "CRC-32 failure for " + name
                              : "CRC-32 failure for " + name + "\r" + DamagedKeptText(kept));
    }
    const bool wasAborted = session_.abortFlag;
    host_.waitPumping(500);
    cancelled_ = cancelled_ || (!wasAborted && session_.abortFlag);
    return Step::Next;
}

std::size_t DecryptJob::ReadDataBlock(std::uint8_t* buffer) {
    const std::uint32_t k = ChunkSize(remaining_);
    const std::uint32_t n = PaddedSize(k);
    const std::size_t got = reader_.ReadArchiveBytes(n, buffer);
    if (session_.abortFlag) {
        return 0;
    }
    if (got < n) {
        damaged_ = true;
        host_.ReportJobError(kEndOfText);
        return 0;
    }
    ArchiveDecrypt(state_.cipher, buffer, n);
    remaining_ -= k;
    return k;
}

bool DecryptJob::WriteDataBlock(const std::uint8_t* data, std::size_t n) {
    // No entry yields more than its `PlainSize`: a forged size or stream cannot fill the disk.
    if (fileDone_ + n > plainSize_) {
        n = static_cast<std::size_t>(plainSize_ - fileDone_);
        damaged_ = true;
        oversize_ = true;
    }
    if (Streaming()) {
        if (stream_.Write(data, n).count < n) {
            streamFailed_ = true;
            host_.ReportJobError(kWriteError);
        }
    } else if (settings_.target == TargetKind::DiskFiles) {
        if (!settings_.checkOnly && output_.file().Write(data, n) < n) {
            host_.ReportJobError(kWriteError);
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const auto c = static_cast<char>(data[i]);
            if (c == '\n') {
                if (!pendingLine_.empty() && pendingLine_.back() == '\r') {
                    pendingLine_.pop_back();
                }
                session_.Editor2.Append(pendingLine_);
                pendingLine_.clear();
            } else {
                pendingLine_ += c;
            }
        }
    }
    crc_ = Crc32Update(crc_, data, n);
    fileDone_ += n;
    totalDone_ += n;
    host_.SetGaugeMeter1(PercentOf(fileDone_, plainSize_));
    host_.SetGaugeMeter2(PercentOf(totalDone_, totalSize_));
    const bool wasAborted = session_.abortFlag;
    host_.ProcessEvents();
    cancelled_ = cancelled_ || (!wasAborted && session_.abortFlag);
    return !session_.abortFlag && !oversize_;
}

void DecryptJob::ShowResult() {
    switch (settings_.target) {
        case TargetKind::DiskFiles:
            // A stream that broke off is no success to report.
            if (!settings_.checkOnly && !streamFailed_) {
                host_.ShowInformation(FileCountText(filesDone_) + " decrypted.");
            }
            break;
        case TargetKind::Editor:
            if (!session_.abortFlag && !placedName_.empty()) {
                host_.ShowInformation(placedName_ + " decrypted into editor.");
            }
            break;
        case TargetKind::Clipboard:
            if (!session_.abortFlag && !placedName_.empty()) {
                host_.ShowInformation(placedName_ + " decrypted onto clipboard.");
            }
            break;
    }
}

}  // namespace

DecryptSettings ReadDecryptSettings(const PageOptions& options) {
    DecryptSettings settings;
    settings.target = options.DecryptTargetCB == 1   ? TargetKind::Editor
                      : options.DecryptTargetCB == 2 ? TargetKind::Clipboard
                                                     : TargetKind::DiskFiles;
    return settings;
}

DecryptResult StartDecrypt(Host& host, DecryptState& state, const DecryptSettings& settings) {
    JobGuard guard(host.session());
    if (!guard || !state.listed) {
        return {JobOutcome::NotStarted, 0};
    }
    DecryptJob job(host, state, settings);
    return job.Run();
}

DecryptResult StartDecrypt(Host& host, DecryptState& state) {
    return StartDecrypt(host, state, ReadDecryptSettings(host.session().options));
}

}  // namespace tarnel
