#include "encrypt/encrypt_job.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "crypto/digest.h"
#include "crypto/random.h"
#include "encrypt/copy_stub.h"
#include "encrypt/entry_payload.h"
#include "encrypt/line_store_sink.h"
#include "encrypt/parallel_entries.h"
#include "encrypt/plain_source.h"
#include "encrypt/source_checks.h"
#include "encrypt/split_job.h"
#include "format/armour_writer.h"
#include "format/binary_layout.h"
#include "host/file_list.h"
#include "host/line_store.h"
#include "host/percent_meter.h"
#include "host/progress_scope.h"
#include "host/scope_exit.h"
#include "host/secret_bytes.h"
#include "host/session.h"
#include "host/texts.h"
#include "platform/dos_time.h"
#include "platform/file.h"
#include "platform/io_error.h"
#include "platform/new_file.h"
#include "platform/os_random.h"
#include "platform/path.h"
#include "platform/processors.h"
#include "platform/secret_box.h"

namespace tarnel {

namespace {

// Sizes and positions of the format are 32-bit.
constexpr std::uint64_t kFormatLimit = 0xFFFFFFFFu;

constexpr char kWriteError[] = "Write error, disk may be full.";

// Read and compressed ahead of the writer at most, over all workers.
constexpr std::size_t kBytesInFlight = std::size_t{32} << 20;

std::string TooLargeText(std::string_view name) {
    return std::string(name) + " is 4 GiB or larger and cannot be encrypted.";
}

constexpr char kArchiveTooLarge[] =
    "The archive would grow past 4 GiB, which a TRN archive cannot hold.";

class EncryptJob final : public PayloadSink {
  public:
    EncryptJob(Host& host, const EncryptSettings& settings)
        : host_(host), session_(host.session()), settings_(settings) {}
    EncryptJob(const EncryptJob&) = delete;
    EncryptJob& operator=(const EncryptJob&) = delete;

    JobOutcome StartEncrypt();

  private:
    bool IsFileTarget() const {
        return settings_.target == EncryptTarget::BinaryFile ||
               settings_.target == EncryptTarget::AsciiFile ||
               settings_.target == EncryptTarget::SelfExtract;
    }
    bool IsFileSource() const { return settings_.source == EncryptSource::FileList; }

    bool CheckSource();
    bool CheckFileList();
    // The text into `Editor2`; false when there is none or the user declines.
    bool TakeEditorText();
    bool TakeClipboardText();
    bool PrepareTarget();
    bool ChooseFileTarget();
    bool CheckTargetKind();
    JobOutcome RunEncryptJob();
    ArchiveHeader SetUpKeys(EncryptPassword& password);
    JobOutcome EncryptEntries();
    // Entry k from parallel when there is one, else from payload on this thread. Next or Stop.
    EntryStep EncryptEntry(std::size_t k, EntryPayload* payload, ParallelEntries* parallel);
    std::unique_ptr<PlainSource> SourceOf(std::size_t k);
    void ShowEntryPanel();
    JobOutcome ShowOutcome();

    // The entry's writing side, fed by EntryPayload directly or replayed from a worker.
    bool BeginPass(const SourceFacts& facts, std::uint8_t method) override;
    bool SourceRead(std::uint64_t plainDone, std::size_t blockSize) override;
    bool Payload(const std::uint8_t* data, std::size_t count) override;
    void EndPass(const PassResult& result) override;

    // The steps of a pass.
    bool FillEntryHeader(const SourceFacts& facts, std::uint8_t method);
    enum class HeaderPlace { AtOutput, OverPreliminary };
    void WriteEntryHeader(HeaderPlace place);
    void StartDataArea();
    void EncryptWriteBlock(std::size_t count);
    void CutEntry();
    void CompleteEntry(const PassResult& result);
    bool CloseOutput();

    bool Put(const std::uint8_t* bytes, std::size_t count);
    bool PadLine();
    void WriteFailed(std::string_view text = kWriteError);

    Host& host_;
    Session& session_;
    const EncryptSettings settings_;

    std::vector<std::string> sources_;
    std::uint16_t entryCount_ = 0;
    std::string targetPath_;
    std::string targetDisplayName_;
    std::string armourName_;
    std::string stubPath_;
    bool binaryWriter_ = true;

    ReplacementFile replacement_;  // binary, ASCII and self-extracting targets
    ArmourWriter writer_;
    LineStoreSink editorLines_{session_.Editor3};
    // The key schedule, in locked pages left out of core dumps; wiped when the job goes.
    SecretBox<ArchiveCipher> cipher_;
    bool failed_ = false;      // an error was reported; the job ends as a failure
    bool keepArmour_ = false;  // `Editor3` keeps what went onto the clipboard

    std::unique_ptr<std::uint8_t[]> output_;

    // The entry being written: its header as last written, where it starts, and its passes.
    struct Entry {
        std::size_t index = 0;
        std::string name;
        EntryHeader header;
        std::uint64_t start = 0;
        std::uint32_t line = 0;
        std::uint8_t headerIv[kIvSize] = {};
        std::uint64_t allDoneBefore = 0;  // a redone pass counts its bytes once
        int passes = 0;
        bool passOpen = false;  // a preliminary header is out, the pass has not ended
    };
    Entry entry_;
    // The file's counts are the pass's bytes read and the entry's `PlainSize`.
    JobProgress progress_;
};

// ---- StartEncrypt

JobOutcome EncryptJob::StartEncrypt() {
    // The plain copy of the text and the armour of a failed job leave with the job.
    ScopeExit clearStores([this]() noexcept {
        if (!IsFileSource()) {
            session_.Editor2.Clear();
        }
        if (!keepArmour_) {
            session_.Editor3.Clear();
        }
    });
    if (!CheckSource() || !PrepareTarget()) {
        return failed_ ? JobOutcome::Failed : JobOutcome::NotStarted;
    }
    writer_.armourLineCounter = 1;
    return RunEncryptJob();
}

bool EncryptJob::CheckSource() {
    switch (settings_.source) {
        case EncryptSource::FileList:
            return CheckFileList();
        case EncryptSource::Editor:
            if (!TakeEditorText()) {
                return false;
            }
            break;
        case EncryptSource::Clipboard:
            if (!TakeClipboardText()) {
                return false;
            }
            break;
    }
    entryCount_ = 1;
    if (TextSize(session_.Editor2) > kFormatLimit) {
        session_.Editor2.Clear();
        host_.ShowError(TooLargeText("MESSAGE.TXT"));
        failed_ = true;
        return false;
    }
    return true;
}

bool EncryptJob::CheckFileList() {
    sources_ = session_.encryptList.Lines();
    for (std::size_t i = 1; i < sources_.size(); ++i) {
        if (sources_[i] == sources_[i - 1]) {
            host_.ShowError("File list contains duplicate file names.");
            return false;
        }
    }
    if (!CheckSourceNames(host_, sources_)) {
        return false;
    }
    entryCount_ = static_cast<std::uint16_t>(sources_.size());
    std::uint64_t storedBound = kArchiveHeaderSize;
    for (const std::string& path : sources_) {
        FileStat st;
        // Readable now, before the password is asked: a source that cannot be opened ends the
        // job here with the message it would end it with later. A pipe is not opened twice:
        // its writer would see the first reader go.
        const int statError = TryStatPath(path.c_str(), st, true);
        if (statError != 0 || st.isRegular()) {
            (void)File::OpenRead(path);
        }
        std::uint64_t size = 0;
        if (statError == 0 && st.isRegular()) {
            size = st.size;
        }
        if (size > kFormatLimit) {
            host_.ShowError(TooLargeText(DisplayName(path)));
            failed_ = true;
            return false;
        }
        storedBound +=
            EntrySize(settings_.encryptHeaders,
                      HeaderLengthForName(std::min<std::size_t>(FileNamePart(path).size(), 255)),
                      static_cast<std::uint32_t>(size));
    }
    // Stored entries have exactly this size; compressed ones are known only when written, and
    // the position check of Put guards them.
    const bool binaryTarget = settings_.target == EncryptTarget::BinaryFile ||
                              settings_.target == EncryptTarget::SelfExtract;
    if (binaryTarget && !settings_.compress && storedBound > kFormatLimit) {
        host_.ShowError(kArchiveTooLarge);
        failed_ = true;
        return false;
    }
    return true;
}

bool EncryptJob::TakeEditorText() {
    session_.Editor2.Clear();
    host_.ReadEditorText(session_.Editor2);
    const LineStore& text = session_.Editor2;
    if (text.Count() == 0 || (text.Count() == 1 && text.Line(1).empty())) {
        session_.Editor2.Clear();
        host_.ShowInformation("Nothing to encrypt, the editor is empty.");
        return false;
    }
    return true;
}

bool EncryptJob::TakeClipboardText() {
    if (!host_.ClipboardHasText()) {
        host_.ShowInformation("Nothing to encrypt, there is no text on the clipboard.");
        return false;
    }
    if (host_.ClipboardHasNonText() &&
        host_.MessageBox(MessageKind::Warning, Buttons::OkCancel,
                         "Clipboard contains a mixture of text and non-text\rdata.  "
                         "Only the text data will be encrypted.",
                         Question::ClipboardMixedData) != Answer::Ok) {
        return false;
    }
    session_.Editor2.Clear();
    host_.PasteClipboardText(session_.Editor2);
    return true;
}

// What can be known about the target before the password is asked: it must be a regular
// file or a new name in a directory that exists.
bool EncryptJob::CheckTargetKind() {
    FileStat existing;
    const int statError = TryStatPath(targetPath_.c_str(), existing);
    const int refused = statError == ENOENT ? 0
                        : statError != 0    ? statError
                                            : CheckTargetStat(existing);
    if (refused != 0 && refused != kReadOnlyError) {
        host_.ShowError("Cannot encrypt to " + targetPath_ +
                        (refused == EISDIR ? std::string(":\rit is a directory.")
                         : refused == kNotRegularError
                             ? std::string(":\rit is not a regular file.")
                             : ":\r" + std::string(std::strerror(refused))));
        failed_ = true;
        return false;
    }
    const std::string directory = DirectoryPart(targetPath_);
    if (::access(directory.c_str(), W_OK | X_OK) != 0) {
        host_.ShowError("Cannot encrypt to " + targetPath_ + ":\r" + std::strerror(errno));
        failed_ = true;
        return false;
    }
    if (statError == 0 && existing.links > 1) {
        host_.ShowWarning(HardLinksText(targetPath_));
    }
    return true;
}

// The file the archive goes to, from the save dialog, and its checks.
bool EncryptJob::ChooseFileTarget() {
    const bool selfExtract = settings_.target == EncryptTarget::SelfExtract;
    binaryWriter_ = settings_.target != EncryptTarget::AsciiFile;
    FileDialogRequest request;
    if (selfExtract) {
        request.title = "Create self-extracting EXE file";
        request.filter = "Program files (*.exe)|*.exe|All files (*.*)|*.*";
        request.defaultExtension = "exe";
    } else {
        request.title = "Create TRN file";
        request.filter = "Tarnel files (*.trn)|*.trn|All files (*.*)|*.*";
        request.defaultExtension = "trn";
    }
    request.initialDirectory = session_.lastDirectory;
    std::optional<std::string> chosen = host_.SaveFileDialog(request);
    if (!chosen || chosen->empty()) {
        return false;
    }
    targetPath_ = std::move(*chosen);
    targetDisplayName_ = DisplayName(targetPath_);
    armourName_ = targetDisplayName_;
    session_.lastDirectory = DirectoryPart(targetPath_);
    if (selfExtract) {
        stubPath_ = FindStubPath(settings_.stubDirectory);
    }
    // Replacing a source (or the stub) by the archive would destroy what is being read.
    std::vector<std::string> inputs = sources_;
    if (selfExtract) {
        inputs.push_back(stubPath_);
    }
    for (const std::string& input : inputs) {
        if (IsSameFile(input.c_str(), targetPath_.c_str())) {
            host_.ShowError("Cannot encrypt to " + targetPath_ +
                            ":\rit is one of the files being encrypted.");
            failed_ = true;
            return false;
        }
    }
    if (FileHandle stub; selfExtract && stub.OpenRead(stubPath_.c_str()) != 0) {
        host_.ShowError("Error opening " + stubPath_);
        failed_ = true;
        return false;
    }
    return CheckTargetKind();
}

bool EncryptJob::PrepareTarget() {
    switch (settings_.target) {
        case EncryptTarget::BinaryFile:
        case EncryptTarget::AsciiFile:
        case EncryptTarget::SelfExtract:
            return ChooseFileTarget();
        case EncryptTarget::Editor:
        case EncryptTarget::Clipboard:
            if (settings_.target == EncryptTarget::Editor &&
                settings_.source != EncryptSource::Editor && !host_.confirmEditorChanges()) {
                return false;
            }
            binaryWriter_ = false;
            writer_.Reset();
            session_.Editor3.Clear();
            targetDisplayName_ = settings_.target == EncryptTarget::Editor ? "Editor" : "Clipboard";
            armourName_ = "MESSAGE.TRN";
            return true;
    }
    return false;
}

// ---- RunEncryptJob

JobOutcome EncryptJob::RunEncryptJob() {
    ReadLocalZone();
    std::optional<EncryptPassword> password = host_.AskEncryptPassword();
    if (!password) {
        return JobOutcome::NotStarted;
    }

    const ArchiveHeader header = SetUpKeys(*password);

    switch (settings_.target) {
        case EncryptTarget::BinaryFile:
        case EncryptTarget::SelfExtract:
        case EncryptTarget::AsciiFile:
            // A self-extracting file must stay a program, whatever file it replaces.
            if (replacement_.TryCreate(targetPath_, settings_.target == EncryptTarget::SelfExtract
                                                        ? NewFileKind::Executable
                                                        : NewFileKind::Plain) != 0) {
                host_.ShowError("Error creating " + targetPath_);
                return JobOutcome::Failed;
            }
            if (settings_.target == EncryptTarget::AsciiFile) {
                writer_.SetAsciiFile(replacement_.file(), 0);
            } else {
                writer_.SetBinaryFile(replacement_.file(), 0);
            }
            break;
        case EncryptTarget::Editor:
        case EncryptTarget::Clipboard:
            writer_.SetLineSink(editorLines_);
            break;
    }
    if (settings_.target == EncryptTarget::SelfExtract && !CopyStub(host_, stubPath_, writer_)) {
        // The temporary file goes with replacement_; no half-made archive is left.
        return JobOutcome::Failed;
    }

    std::uint8_t bytes[kArchiveHeaderSize];
    SerializeArchiveHeader(header, bytes);
    if (binaryWriter_) {
        Put(bytes, 5);
    } else {
        if (!writer_.BeginArmour(armourName_,
                                 settings_.cipher == CipherKind::Pc1 ? "X03" : "X04")) {
            WriteFailed();
        }
    }
    Put(bytes + 5, kArchiveHeaderBodySize);
    return EncryptEntries();
}

// The archive header with a new salt and IV, and the keys from the password, which is wiped.
ArchiveHeader EncryptJob::SetUpKeys(EncryptPassword& password) {
    ArchiveHeader header;
    header.Version = static_cast<std::uint8_t>(settings_.cipher);
    header.body.EntryCount = entryCount_;
    header.body.HeadersEncrypted = settings_.encryptHeaders ? 1 : 0;
    header.body.CaseSensitive = password.caseSensitive ? 1 : 0;

    OsRandomBytes(header.body.Salt, sizeof header.body.Salt);
    {
        SecretBox<KeyText> keyText;
        BuildKeyText(*keyText, password.password.data(), password.password.size(),
                     password.caseSensitive, header.body.Salt);
        password.password.Clear();
        PasswordDigest digest =
            ComputeDigest(DigestAlgorithm::Sha1, keyText->bytes, keyText->length);
        cipher_->kind = settings_.cipher;
        ArchiveCipherSetKey(*cipher_, digest);
        SecureZero(&digest, sizeof digest);
    }
    OsRandomBytes(header.body.ArchiveIv, sizeof header.body.ArchiveIv);
    header.body.CheckValue = ArchiveCheckValue(*cipher_, header.body.ArchiveIv);
    return header;
}

// ---- EncryptEntries

JobOutcome EncryptJob::EncryptEntries() {
    output_ = std::make_unique<std::uint8_t[]>(kDataBlockSize);
    // A list of files is read and compressed on worker threads; this thread writes.
    std::unique_ptr<EntryPayload> payload;
    std::unique_ptr<ParallelEntries> parallel;
    const unsigned threads = settings_.threads == 0 ? AvailableCores() : settings_.threads;
    if (IsFileSource() && threads > 1 && entryCount_ > 0) {
        const auto workers = static_cast<unsigned>(std::min<std::size_t>(threads, entryCount_));
        try {
            parallel = std::make_unique<ParallelEntries>(sources_, settings_.compress, workers,
                                                         kBytesInFlight);
        } catch (const std::system_error&) {
            // No threads to be had (a process limit): the entries are read on this thread.
        }
    }
    if (!parallel) {
        payload = std::make_unique<EntryPayload>(settings_.compress);
    }
    auto release = [&]() noexcept {
        parallel.reset();
        payload.reset();
        output_.reset();
    };
    ScopeExit releaseBuffers(release);

    GaugeScope gauge(host_, "Encrypting to " + targetDisplayName_);
    if (failed_) {
        session_.abortFlag = true;
    }
    progress_.allDone = 0;
    progress_.allSize = session_.encryptList.fileTotalBytes();
    if (!binaryWriter_) {
        PadLine();
    }

    for (std::size_t k = 0; k < entryCount_ && !session_.abortFlag; ++k) {
        if (EncryptEntry(k, payload.get(), parallel.get()) == EntryStep::Stop) {
            break;
        }
        host_.waitPumping(500);
    }

    gauge.Close();
    // A refused "End TRN" line would leave armour that no reader takes for complete.
    if (!binaryWriter_ && !writer_.EndArmour()) {
        WriteFailed();
    }
    if (IsFileTarget() && !session_.abortFlag) {
        CloseOutput();
    }
    release();

    if (session_.abortFlag) {
        replacement_.Discard();
        session_.Editor3.Clear();
        host_.ShowInformation("Encryption cancelled");
        return failed_ ? JobOutcome::Failed : JobOutcome::Cancelled;
    }
    return ShowOutcome();
}

// The archive to the editor or the clipboard, the result message and the split offer.
JobOutcome EncryptJob::ShowOutcome() {
    if (settings_.target == EncryptTarget::Editor) {
        host_.SetEditorText(session_.Editor3);
        session_.Editor3.Clear();
        if (session_.abortFlag) {
            // The host could not take the text (a front end writing it out): no success.
            return JobOutcome::Failed;
        }
        host_.SetEditorFileName(AsciiLower(armourName_));
        host_.SetEditorModified(true);
    } else if (settings_.target == EncryptTarget::Clipboard) {
        if (!host_.CopyToClipboard(session_.Editor3, ClipboardText::Armour)) {
            host_.ShowError("Error placing text onto clipboard.\rFile may be too large.");
            return JobOutcome::Failed;
        }
    }
    keepArmour_ = settings_.target == EncryptTarget::Clipboard;

    std::string result = IsFileSource()                              ? FileCountText(entryCount_)
                         : settings_.source == EncryptSource::Editor ? std::string("Editor")
                                                                     : std::string("Clipboard");
    result += " encrypted to " + targetDisplayName_ + " with the " +
              (settings_.cipher == CipherKind::Pc1 ? "PC1" : "Blowfish") + " algorithm.";
    host_.ShowInformation(result);

    if (settings_.target == EncryptTarget::AsciiFile) {
        const std::uint32_t dataLines = writer_.armourLineCounter - 4;
        const std::string question = targetDisplayName_ + " contains " + std::to_string(dataLines) +
                                     " lines of data.\r" +
                                     "Would you like to split it for e-mail delivery?";
        if (host_.MessageBox(MessageKind::Confirmation, Buttons::YesNo, question,
                             Question::SplitOffer) == Answer::Yes) {
            // The archive is complete whatever becomes of the split, which tells the user
            // itself; `abortFlag` tells the command line.
            (void)SplitArmourFile(host_, targetPath_, dataLines, writer_.tag);
        }
    }
    return JobOutcome::Finished;
}

// Entry k, in as many passes as its payload takes.
EntryStep EncryptJob::EncryptEntry(std::size_t k, EntryPayload* payload,
                                   ParallelEntries* parallel) {
    entry_ = Entry{};
    entry_.index = k;
    // A file's name is stored as it is (CheckSourceNames let only storable names through).
    entry_.name =
        IsFileSource() ? std::string(FileNamePart(sources_[k])) : std::string("MESSAGE.TXT");
    ShowEntryPanel();

    bool completed = false;
    if (parallel != nullptr) {
        completed = parallel->Replay(k, *this);
    } else {
        const std::unique_ptr<PlainSource> source = SourceOf(k);
        completed = payload->Run(*source, *this);
    }
    if (entry_.passOpen) {
        // A stopped pass still completes its armour line, as every pass does.
        entry_.passOpen = false;
        PadLine();
    }
    return completed && !session_.abortFlag ? EntryStep::Next : EntryStep::Stop;
}

std::unique_ptr<PlainSource> EncryptJob::SourceOf(std::size_t k) {
    if (IsFileSource()) {
        return std::make_unique<FileSource>(sources_[k]);
    }
    return std::make_unique<TextSource>(session_.Editor2);
}

void EncryptJob::ShowEntryPanel() {
    host_.SetGaugePanel(entry_.name);
    host_.SetGaugeMeter1(0);
    host_.SetGaugeMeter2(0);
}

bool EncryptJob::BeginPass(const SourceFacts& facts, std::uint8_t method) {
    if (session_.abortFlag) {
        return false;
    }
    if (entry_.passes++ > 0) {
        ShowEntryPanel();
    }
    if (!FillEntryHeader(facts, method)) {
        return false;
    }
    entry_.start = writer_.OutputPosition();
    entry_.line = writer_.armourLineCounter;
    entry_.passOpen = true;

    std::memset(entry_.headerIv, 0, sizeof entry_.headerIv);
    if (settings_.encryptHeaders) {
        OsRandomBytes(entry_.headerIv, sizeof entry_.headerIv);
    }
    WriteEntryHeader(HeaderPlace::AtOutput);
    StartDataArea();
    progress_.fileDone = 0;
    entry_.allDoneBefore = progress_.allDone;
    return !session_.abortFlag;
}

// The preliminary header: what is known before the data is read.
bool EncryptJob::FillEntryHeader(const SourceFacts& facts, std::uint8_t method) {
    EntryHeader& header = entry_.header;
    header = EntryHeader{};
    header.nameLength = static_cast<std::uint8_t>(entry_.name.size());
    std::memcpy(header.Name, entry_.name.data(), entry_.name.size());
    if (IsFileSource()) {
        if (facts.statKnown) {
            header.PlainSize = static_cast<std::uint32_t>(std::min(facts.size, kFormatLimit));
            header.FileStamp = facts.stamp;
            if (facts.size > kFormatLimit) {
                host_.ReportJobError(TooLargeText(entry_.name));
                failed_ = true;
                return false;
            }
        } else {
            header.FileStamp = 0xFFFFFFFFu;
        }
    } else {
        header.PlainSize = static_cast<std::uint32_t>(facts.size);
        header.FileStamp = facts.stamp;
        progress_.allSize = facts.size;
    }
    progress_.fileSize = header.PlainSize;
    header.Method = method;
    return true;
}

// The entry's header with its IV when headers are encrypted: the preliminary one at the output
// position, ending its armour line, or the final one over it where the entry starts.
void EncryptJob::WriteEntryHeader(HeaderPlace place) {
    std::uint8_t bytes[kMaxHeaderLength];
    const std::uint16_t length = SerializeEntryHeader(entry_.header, bytes);
    std::uint8_t lengthBytes[kHeaderLengthSize];
    StoreLe16(lengthBytes, length);
    if (settings_.encryptHeaders) {
        // Encrypted in the preliminary form too: no name reaches the output in clear, even
        // when the job stops before the rewrite.
        ArchiveCipherStart(*cipher_, entry_.headerIv);
        ArchiveEncrypt(*cipher_, bytes, length);
    }
    const std::span<const std::uint8_t> iv(entry_.headerIv, settings_.encryptHeaders ? kIvSize : 0);
    if (place == HeaderPlace::OverPreliminary) {
        if (!writer_.Rewrite({entry_.start, entry_.line},
                             {iv, lengthBytes, std::span(bytes, length)})) {
            WriteFailed();
        }
        return;
    }
    if (!iv.empty()) {
        Put(iv.data(), iv.size());
    }
    Put(lengthBytes, sizeof lengthBytes);
    Put(bytes, length);
    PadLine();
}

void EncryptJob::StartDataArea() {
    std::uint8_t dataIv[kIvSize];
    OsRandomBytes(dataIv, sizeof dataIv);
    Put(dataIv, sizeof dataIv);
    ArchiveCipherStart(*cipher_, dataIv);
}

bool EncryptJob::SourceRead(std::uint64_t plainDone, std::size_t blockSize) {
    if (plainDone > kFormatLimit) {
        // The file grew past what an entry can hold while it was read.
        host_.ReportJobError(TooLargeText(DisplayName(
            IsFileSource() ? std::string_view(sources_[entry_.index]) : "message.txt")));
        failed_ = true;
        return false;
    }
    progress_.fileDone = plainDone;
    progress_.allDone += blockSize;
    ShowProgress(host_, progress_, Halves::Up);
    host_.ProcessEvents();
    return !session_.abortFlag;
}

bool EncryptJob::Payload(const std::uint8_t* data, std::size_t count) {
    std::memcpy(output_.get(), data, count);
    EncryptWriteBlock(count);
    return !session_.abortFlag;
}

void EncryptJob::EndPass(const PassResult& result) {
    entry_.passOpen = false;
    PadLine();
    if (session_.abortFlag) {
        return;
    }
    if (result.redo) {
        CutEntry();
    } else {
        CompleteEntry(result);
    }
}

// The compressed form grew (or the stored one would have shrunk): the pass is cut away
// entirely; the entry is written again with the other method.
void EncryptJob::CutEntry() {
    if (settings_.target == EncryptTarget::Editor || settings_.target == EncryptTarget::Clipboard) {
        session_.Editor3.EraseFrom(entry_.line);
    } else if (!writer_.TruncateOutput(entry_.start)) {
        WriteFailed();
        return;
    }
    if (!binaryWriter_) {
        writer_.armourLineCounter = entry_.line;
    }
    progress_.allDone = entry_.allDoneBefore;
}

// The header again in its place, now with the sizes, the CRC and where the next entry starts.
void EncryptJob::CompleteEntry(const PassResult& result) {
    EntryHeader& header = entry_.header;
    header.StoredSize = static_cast<std::uint32_t>(result.storedSize);
    header.PlainSize = static_cast<std::uint32_t>(result.plainDone);
    if (!IsFileSource()) {
        session_.Editor2.Clear();
    }
    const std::uint64_t endPos = writer_.OutputPosition();
    header.NextEntry = binaryWriter_ ? static_cast<std::uint32_t>(endPos)
                                     : writer_.armourLineCounter - writer_.beginLine;
    header.Crc = result.crc;

    WriteEntryHeader(HeaderPlace::OverPreliminary);
}

void EncryptJob::EncryptWriteBlock(std::size_t count) {
    std::uint8_t* block = output_.get();
    const std::size_t padded = PaddedSize(static_cast<std::uint32_t>(count));
    for (std::size_t i = count; i < padded; ++i) {
        block[i] = RandomByte();
    }
    ArchiveEncrypt(*cipher_, block, padded);
    Put(block, padded);
}

// ---- output

bool EncryptJob::Put(const std::uint8_t* bytes, std::size_t count) {
    if (session_.abortFlag && failed_) {
        return false;
    }
    if (binaryWriter_ && writer_.OutputPosition() + count > kFormatLimit) {
        WriteFailed(kArchiveTooLarge);
        return false;
    }
    if (!writer_.WriteArchiveBytes(count, bytes)) {
        WriteFailed();
        return false;
    }
    return true;
}

bool EncryptJob::PadLine() {
    if (binaryWriter_ || (session_.abortFlag && failed_)) {
        return true;
    }
    if (!writer_.PadArmourLine()) {
        WriteFailed();
        return false;
    }
    return true;
}

void EncryptJob::WriteFailed(std::string_view text) {
    if (!failed_) {
        failed_ = true;
        host_.ShowError(text);
    }
    session_.abortFlag = true;
}

bool EncryptJob::CloseOutput() {
    if (!writer_.Flush()) {
        WriteFailed();
        return false;
    }
    writer_.ClearTarget();
    if (replacement_.Commit() != 0) {
        WriteFailed();
        return false;
    }
    return true;
}

}  // namespace

JobOutcome StartEncrypt(Host& host, const EncryptSettings& settings) {
    JobGuard guard(host.session());
    if (!guard) {
        return JobOutcome::NotStarted;
    }
    try {
        auto job = std::make_unique<EncryptJob>(host, settings);
        return job->StartEncrypt();
    } catch (const IoError& error) {
        // The job's scopes have closed the dialog, enabled the window and removed the
        // temporary output before the message shows.
        host.session().abortFlag = true;
        host.ShowError(error.what());
        return JobOutcome::Failed;
    }
}

JobOutcome StartEncrypt(Host& host) {
    return StartEncrypt(host, ReadEncryptSettings(host.session().options));
}

}  // namespace tarnel
