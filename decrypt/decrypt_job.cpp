#include "decrypt/decrypt_job.h"

#include <errno.h>

#include <array>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/crc32.h"
#include "crypto/lzss.h"
#include "decrypt/commit_batch.h"
#include "decrypt/data_area_reader.h"
#include "decrypt/open_source.h"
#include "decrypt/source_reader.h"
#include "decrypt/version1_job.h"
#include "format/archive_names.h"
#include "format/armour_reader.h"
#include "format/binary_layout.h"
#include "format/buffered_io.h"
#include "host/line_store.h"
#include "host/lzss_bridge.h"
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
          reader_(host),
          dataArea_(settings.dataWorkers < 0 ? DataAreaReader::DefaultWorkers()
                                             : static_cast<unsigned>(settings.dataWorkers)),
          commits_(host, targetDirectory_) {}

    DecryptResult Run();

    // The next chunk of the current entry's data area, decrypted into buffer (8192 bytes);
    // the count of meaningful bytes, 0 at the end or after an error or Cancel.
    std::size_t ReadDataBlock(std::uint8_t* buffer);
    // n plain bytes to the target; false when the job is to stop.
    bool WriteDataBlock(const std::uint8_t* data, std::size_t n);
    // The bytes still buffered into the entry's file, unless the file is to be thrown away.
    void FlushTarget();

  private:
    // Where a step of an entry leads: to the entry's next step, to the next entry (this one is
    // done or skipped), or to the end of the job.
    enum class Step { Continue, Next, Stop };

    // The entry being decrypted, as far as its steps have read it.
    struct Entry {
        std::size_t index = 0;
        EntryHeader header;
        std::string name;
        bool oldFileExisted = false;
        bool nothingThere =
            false;  // the name's look-up found nothing, a moment before its creation
        bool unknownMethod = false;  // reported; the entry leaves no file and is not counted
    };

    bool OpenSourceAgain();
    // The data areas of the selected entries as listed, for the reader to decrypt ahead.
    void PlanDataAreas();
    // Next or Stop.
    Step DecryptEntry(std::size_t index);
    Step FindEntry(Entry& entry);
    Step ReadHeader(Entry& entry);
    Step CheckOldFile(Entry& entry);
    Step StartData(Entry& entry);
    Step CreateTarget(Entry& entry);
    Step Unpack(Entry& entry);
    Step Finish(const Entry& entry);
    // The entry's file into place, or into the batch (counted: the batch counts it).
    std::string CommitTarget(const Entry& entry, bool& counted);
    Step PlaceText(const std::string& name);
    void ShowResult();

    Host& host_;
    Session& session_;
    DecryptState& state_;
    const DecryptSettings& settings_;
    SourceReader reader_;
    DataAreaReader dataArea_;
    std::string directory_;

    std::unique_ptr<std::uint8_t[]> workBuffer_;
    std::unique_ptr<LzssCodec> codec_;  // made at the first compressed entry, reset by each
    // Opened once: every file of the job lands in this directory, even if its path changes.
    TargetDirectory targetDirectory_;
    ReplacementFile output_;
    // The entry's bytes on their way into output_ (or the job's into stream_), a few data
    // blocks per write.
    BufferedOutput written_;
    // Finished files on their way to their names; the host's message barrier for the job.
    CommitBatch commits_;
    File stream_;  // borrowed settings_.outputStream, released when the job ends
    bool streamFailed_ = false;
    // The file's counts are the current entry's `PlainSize` and the bytes it yielded so far.
    JobProgress progress_;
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

    bool Streaming() const noexcept {
        return settings_.target == TargetKind::DiskFiles && settings_.outputStream >= 0;
    }
    // Disk files that are created, asked about and written.
    bool ToDisk() const noexcept {
        return settings_.target == TargetKind::DiskFiles && !settings_.checkOnly && !Streaming();
    }

    JobOutcome StopReasonOfAbort() const {
        return cancelled_ || session_.gaugeCancelled ? JobOutcome::Cancelled : JobOutcome::Failed;
    }
};

DecryptResult DecryptJob::Run() {
    ReadLocalZone();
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
            progress_.allSize += state_.EntryPlainSizes[i];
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
        stream_ = File(FileHandle(settings_.outputStream), std::string());
        written_.Attach(&stream_, 0);
    } else if (target == TargetKind::DiskFiles) {
        // A directory that cannot be opened shows as "Error creating" at the first entry.
        (void)targetDirectory_.Open(directory_.c_str());
    }
    const ScopeExit releaseStream([this]() noexcept {
        written_.Detach();
        (void)stream_.handle().release();
    });
    GaugeScope gauge(host_, "Decrypting from " + state_.sourceName);
    try {
        if (!OpenSourceAgain()) {
            return {JobOutcome::Failed, 0};
        }
        workBuffer_.reset(new std::uint8_t[kDataBlockSize]);
        PlanDataAreas();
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
        if (Streaming()) {
            // What came before the failure goes out, as it would have block by block; the
            // failure is what is reported.
            (void)written_.Flush();
        }
        written_.Detach();
        output_.Discard();
        reader_.Close();
        // The files finished before the failure keep their names, as they would have had.
        const bool committed = commits_.Finish();
        gauge.Close();
        if (committed) {
            host_.ReportJobError(error.what());
        }
        return {JobOutcome::Failed, filesDone_};
    }
    reader_.Close();
    if (!commits_.Finish() && stopReason_ == JobOutcome::Finished) {
        stopReason_ = JobOutcome::Failed;
    }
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

void DecryptJob::PlanDataAreas() {
    if (state_.sourceKind != SourceKind::File || !state_.isBinary || state_.isSplit ||
        state_.cipherKind() != CipherKind::Blowfish) {
        return;
    }
    std::vector<DataAreaReader::Area> areas;
    for (std::size_t i = 0; i < state_.EntryCount && i < state_.EntryHeaders.size(); ++i) {
        if (host_.IsDecryptLineSelected(i)) {
            areas.push_back({ListedDataAreaStart(state_, i), state_.EntryHeaders[i].StoredSize});
        }
    }
    dataArea_.Plan(std::move(areas));
}

DecryptJob::Step DecryptJob::DecryptEntry(std::size_t index) {
    Entry entry;
    entry.index = index;
    using EntryStep = Step (DecryptJob::*)(Entry&);
    for (const EntryStep step :
         {&DecryptJob::FindEntry, &DecryptJob::ReadHeader, &DecryptJob::CheckOldFile,
          &DecryptJob::StartData, &DecryptJob::CreateTarget, &DecryptJob::Unpack}) {
        if (const Step next = (this->*step)(entry); next != Step::Continue) {
            return next;
        }
    }
    return Finish(entry);
}

// The entry's split file, and the position of its header.
DecryptJob::Step DecryptJob::FindEntry(Entry& entry) {
    ArmourReader& armour = reader_.armour();
    if (state_.sourceKind == SourceKind::File && state_.isSplit) {
        const unsigned number = state_.EntrySplitFiles[entry.index];
        const std::string splitName = SplitFileName(state_.sourcePath, number);
        if (armour.OpenSplitFile(number) != 0) {
            host_.ReportJobError("Error opening split file:\r" + splitName);
            stopReason_ = JobOutcome::Failed;
            return Step::Stop;
        }
        host_.SetGaugeCaption("Decrypting from " + DisplayName(splitName));
    }
    if (state_.sourceKind == SourceKind::File) {
        reader_.Seek(state_.EntryPositions[entry.index]);
    } else {
        armour.lineNumber = static_cast<std::uint32_t>(state_.EntryPositions[entry.index]);
    }
    reader_.StartNewLine();
    return Step::Continue;
}

DecryptJob::Step DecryptJob::ReadHeader(Entry& entry) {
    const EntryReadResult result = ReadEntryHeader(
        reader_.AsByteSource(), state_.header.HeadersEncrypted != 0, state_.cipher, entry.header);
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
    entry.name.assign(entry.header.Name, entry.header.nameLength);
    return Step::Continue;
}

// A disk file of the entry's name: not replaced when it is no regular file or the user keeps
// it.
DecryptJob::Step DecryptJob::CheckOldFile(Entry& entry) {
    if (!ToDisk()) {
        return Step::Continue;
    }
    const std::string& name = entry.name;
    FileStat old;
    const int looked = targetDirectory_.isOpen() ? commits_.StatName(name, old) : EBADF;
    entry.oldFileExisted = looked == 0;
    entry.nothingThere = looked == ENOENT;
    if (!entry.oldFileExisted) {
        return Step::Continue;
    }
    if (CheckTargetStat(old) == kNotRegularError) {
        host_.ShowError(NotRegularText(name));
        progress_.allSize -= state_.EntryPlainSizes[entry.index];
        return Step::Next;
    }
    if (!overwriteAll_) {
        const Answer answer =
            host_.MessageBox(MessageKind::Confirmation, Buttons::YesNoCancelAll,
                             name + " already exists.  Overwrite?", Question::OverwriteFileOrAll);
        if (answer == Answer::No) {
            progress_.allSize -= state_.EntryPlainSizes[entry.index];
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
    if (old.isRegular() && old.links > 1) {
        host_.ShowWarning(HardLinksText(name));
    }
    return Step::Continue;
}

// The data area's IV, and the panel; the editor and the clipboard take text, not whole disks.
DecryptJob::Step DecryptJob::StartData(Entry& entry) {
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
    host_.SetGaugePanel(entry.name);
    host_.SetGaugeMeter1(0);

    const TargetKind target = settings_.target;
    if (target != TargetKind::DiskFiles && entry.header.PlainSize > kTextTargetLimit) {
        host_.ShowError(entry.name + " is too large for the " +
                        (target == TargetKind::Editor ? "editor" : "clipboard") + " (" +
                        std::to_string(entry.header.PlainSize) + " bytes; at most " +
                        std::to_string(kTextTargetLimit) + ").");
        stopReason_ = JobOutcome::Failed;
        return Step::Stop;
    }
    return Step::Continue;
}

DecryptJob::Step DecryptJob::CreateTarget(Entry& entry) {
    if (Streaming()) {
        // The bytes go straight out; nothing is created.
    } else if (ToDisk()) {
        const int error =
            !targetDirectory_.isOpen()
                ? ENOENT
                : output_.TryCreateIn(targetDirectory_, directory_, entry.name, NewFileKind::Plain,
                                      entry.nothingThere ? NameSeen::Nothing : NameSeen::NotLooked);
        if (error != 0) {
            host_.ShowError("Error creating " + entry.name);
            detail::ResetSource(host_, state_);
            stopReason_ = JobOutcome::Failed;
            return Step::Stop;
        }
        written_.Attach(&output_.file(), 0);
    } else if (!settings_.checkOnly) {
        session_.Editor2.Clear();
    }
    return Step::Continue;
}

// The data area, to its end or until the job stops; crc_ is final afterwards.
DecryptJob::Step DecryptJob::Unpack(Entry& entry) {
    remaining_ = entry.header.StoredSize;
    progress_.fileSize = entry.header.PlainSize;
    progress_.fileDone = 0;
    crc_ = kCrc32Start;
    damaged_ = false;
    oversize_ = false;
    pendingLine_.clear();
    dataArea_.Start(reader_, state_.cipher, entry.header.StoredSize);
    if (remaining_ == 0) {
        // Nothing stored.
    } else if (entry.header.Method == 0) {
        while (remaining_ > 0 && !session_.abortFlag) {
            const std::size_t n = ReadDataBlock(workBuffer_.get());
            if (n == 0 || !WriteDataBlock(workBuffer_.get(), n)) {
                break;
            }
        }
    } else if (entry.header.Method == 1) {
        if (!codec_) {
            codec_ = std::make_unique<LzssCodec>();
        }
        RunLzss(
            LzssDirection::Decompress, *codec_, workBuffer_.get(),
            [this](std::uint8_t* buffer) { return static_cast<int>(ReadDataBlock(buffer)); },
            [this](const std::uint8_t* data, std::size_t count) {
                return WriteDataBlock(data, count);
            },
            [this] { return !session_.abortFlag; });
    } else {
        host_.ShowError("Unknown compression method for " + entry.name);
        entry.unknownMethod = true;
    }
    FlushTarget();
    reader_.StartNewLine();
    crc_ = ~crc_;
    return Step::Continue;
}

DecryptJob::Step DecryptJob::Finish(const Entry& entry) {
    const TargetKind target = settings_.target;
    const std::string& name = entry.name;
    std::string kept;
    bool counted = false;
    if (ToDisk()) {
        kept = CommitTarget(entry, counted);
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
    if (entry.unknownMethod) {
        return Step::Next;
    }
    if (target != TargetKind::DiskFiles && PlaceText(name) == Step::Stop) {
        return Step::Stop;
    }
    if (!counted) {
        ++filesDone_;
    }
    if (crc_ != entry.header.Crc) {
        host_.ShowWarning(kept.empty()
                              ? "CRC-32 failure for " + name
                              : "CRC-32 failure for " + name + "\r" + DamagedKeptText(kept));
    }
    const bool wasAborted = session_.abortFlag;
    host_.waitPumping(500);
    cancelled_ = cancelled_ || (!wasAborted && session_.abortFlag);
    return Step::Next;
}

// The disk file of the entry, or nothing; the name a damaged entry was kept under beside an old
// file, or empty.
std::string DecryptJob::CommitTarget(const Entry& entry, bool& counted) {
    // A damaged entry never replaces a file: it is kept beside it, under a name the warning
    // gives. Cancel and write errors leave nothing.
    const bool damaged = damaged_ || crc_ != entry.header.Crc;
    std::string kept;
    // An entry of an unknown method was not decrypted: it leaves no file.
    if ((session_.abortFlag && !damaged_) || entry.unknownMethod) {
        output_.Discard();
    } else {
        if (const std::optional<std::time_t> moment = DosStampTime(entry.header.FileStamp)) {
            const timespec stamp{*moment, 0};
            // A stamp the file system refuses is not worth failing the entry for.
            (void)output_.file().handle().SetTimes(stamp, stamp);
        }
        if (!damaged || !entry.oldFileExisted) {
            // Counted now; the batch takes the count back if the file fails.
            counted = true;
            (void)commits_.Add(output_, entry.name, progress_.fileDone,
                               session_.abortFlag ? nullptr : &filesDone_);
        } else if (!commits_.Flush()) {
            // The warning names the file kept beside: it is committed at once, after the
            // files before it.
            output_.Discard();
        } else if (output_.file().Sync() != 0) {
            output_.Discard();
            host_.ReportJobError(kWriteError);
        } else if (output_.CommitBeside(kept) != 0) {
            host_.ReportJobError("Error creating " + entry.name);
        }
    }
    return kept;
}

// The decrypted text into the editor or onto the clipboard.
DecryptJob::Step DecryptJob::PlaceText(const std::string& name) {
    if (!pendingLine_.empty()) {
        session_.Editor2.Append(pendingLine_);
        pendingLine_.clear();
    }
    if (settings_.target == TargetKind::Editor) {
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
    return Step::Continue;
}

std::size_t DecryptJob::ReadDataBlock(std::uint8_t* buffer) {
    const std::uint32_t k = ChunkSize(remaining_);
    const std::uint32_t n = PaddedSize(k);
    const std::size_t got = dataArea_.Read(n, buffer);
    if (session_.abortFlag) {
        return 0;
    }
    if (got < n) {
        damaged_ = true;
        host_.ReportJobError(kEndOfText);
        return 0;
    }
    remaining_ -= k;
    return k;
}

bool DecryptJob::WriteDataBlock(const std::uint8_t* data, std::size_t n) {
    // No entry yields more than its `PlainSize`: a forged size or stream cannot fill the disk.
    if (progress_.fileDone + n > progress_.fileSize) {
        n = static_cast<std::size_t>(progress_.fileSize - progress_.fileDone);
        damaged_ = true;
        oversize_ = true;
    }
    if (Streaming()) {
        if (!written_.Write(data, n)) {
            streamFailed_ = true;
            host_.ReportJobError(kWriteError);
        }
    } else if (settings_.target == TargetKind::DiskFiles) {
        if (written_.attached() && !written_.Write(data, n)) {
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
    progress_.fileDone += n;
    progress_.allDone += n;
    ShowProgress(host_, progress_);
    const bool wasAborted = session_.abortFlag;
    host_.ProcessEvents();
    cancelled_ = cancelled_ || (!wasAborted && session_.abortFlag);
    return !session_.abortFlag && !oversize_;
}

void DecryptJob::FlushTarget() {
    if (!written_.attached()) {
        return;
    }
    if (Streaming()) {
        // Each entry's bytes go out before its messages, also after Cancel.
        if (!written_.failed() && !written_.Flush()) {
            streamFailed_ = true;
            host_.ReportJobError(kWriteError);
        }
        return;
    }
    // A file that is thrown away (Cancel, a write error already reported) needs no more bytes.
    const bool kept = !written_.failed() && (!session_.abortFlag || damaged_);
    if (kept && !written_.Flush()) {
        host_.ReportJobError(kWriteError);
    }
    written_.Detach();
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
    settings.target = options.DecryptTargetCB == TargetKind::Editor      ? TargetKind::Editor
                      : options.DecryptTargetCB == TargetKind::Clipboard ? TargetKind::Clipboard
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
