#include "encrypt/encrypt_job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/crc32.h"
#include "crypto/digest.h"
#include "crypto/lzss.h"
#include "crypto/random.h"
#include "encrypt/copy_stub.h"
#include "format/armour_writer.h"
#include "format/binary_layout.h"
#include "format/split_job.h"
#include "host/progress_scope.h"
#include "host/scope_exit.h"
#include "host/texts.h"
#include "platform/dos_time.h"
#include "platform/file.h"
#include "platform/io_error.h"
#include "platform/new_file.h"
#include "platform/os_random.h"
#include "platform/secret_box.h"

namespace tarnel {

namespace {

// Sizes and positions of the format are 32-bit.
constexpr std::uint64_t kFormatLimit = 0xFFFFFFFFu;

constexpr char kWriteError[] = "Write error, disk may be full.";

std::string_view FileNamePart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string DirectoryPart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::uint64_t TextSize(const LineStore& store) {
    return store.ByteCount() + 2 * static_cast<std::uint64_t>(store.Count());
}

std::string TooLargeText(std::string_view name) {
    return std::string(name) + " is 4 GiB or larger and cannot be encrypted.";
}

constexpr char kArchiveTooLarge[] =
    "The archive would grow past 4 GiB, which a TRN archive cannot hold.";

class EncryptJob {
  public:
    EncryptJob(Host& host, const EncryptSettings& settings)
        : host_(host), session_(host.session()), settings_(settings) {}
    EncryptJob(const EncryptJob&) = delete;
    EncryptJob& operator=(const EncryptJob&) = delete;

    EncryptOutcome StartEncrypt();

  private:
    bool IsFileTarget() const {
        return settings_.target == EncryptTarget::BinaryFile ||
               settings_.target == EncryptTarget::AsciiFile ||
               settings_.target == EncryptTarget::SelfExtract;
    }
    bool IsFileSource() const { return settings_.source == EncryptSource::FileList; }

    bool CheckSource();
    bool PrepareTarget();
    bool CheckTargetKind();
    EncryptOutcome RunEncryptJob();
    EncryptOutcome EncryptEntries();
    bool EncryptOneEntry(std::size_t k, bool& redo);
    std::size_t ReadSourceBlock();
    void EncryptWriteBlock(std::size_t count);
    bool CloseOutput();

    bool Put(const std::uint8_t* bytes, std::size_t count);
    bool PadLine();
    void WriteFailed(std::string_view text = kWriteError);
    void SetMeters();

    // LZSS callbacks.
    static int Refill(void* context, std::uint8_t* buffer);
    static bool Flush(void* context, const std::uint8_t* data, std::size_t count);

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
    // The key schedule, in locked pages left out of core dumps; wiped when the job goes.
    SecretBox<ArchiveCipher> cipher_;
    bool failed_ = false;      // an error was reported; the job ends as a failure
    bool keepArmour_ = false;  // `Editor3` keeps what went onto the clipboard

    std::unique_ptr<std::uint8_t[]> input_;
    std::unique_ptr<std::uint8_t[]> output_;
    std::unique_ptr<LzssCodec> codec_;
    std::exception_ptr pending_;  // raised inside a codec callback

    // The current entry's source.
    File source_;
    bool sourceAtEnd_ = false;
    std::size_t textLine_ = 1;  // line reader of `Editor2`: line, and byte within line + CR LF
    std::size_t textOffset_ = 0;
    std::uint64_t plainDone_ = 0;
    std::uint64_t plainTotal_ = 0;
    std::uint64_t allDone_ = 0;
    std::uint64_t allTotal_ = 0;
    std::uint64_t storedCount_ = 0;
    std::uint32_t crc_ = kCrc32Start;
    bool entryCompress_ = false;
};

// ---- StartEncrypt

EncryptOutcome EncryptJob::StartEncrypt() {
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
        return failed_ ? EncryptOutcome::Failed : EncryptOutcome::NotStarted;
    }
    writer_.armourLineCounter = 1;
    writer_.rewriteMode = false;
    return RunEncryptJob();
}

bool EncryptJob::CheckSource() {
    switch (settings_.source) {
        case EncryptSource::FileList: {
            sources_ = session_.encryptList.Lines();
            for (std::size_t i = 1; i < sources_.size(); ++i) {
                if (sources_[i] == sources_[i - 1]) {
                    host_.ShowError("File list contains duplicate file names.");
                    return false;
                }
            }
            entryCount_ = static_cast<std::uint16_t>(sources_.size());
            std::uint64_t storedBound = kArchiveHeaderSize;
            for (const std::string& path : sources_) {
                FileStat st;
                // Readable now, before the password is asked: a source that cannot be opened
                // ends the job here with the message it would end it with later. A pipe is
                // not opened twice: its writer would see the first reader go.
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
                storedBound += EntrySize(
                    settings_.encryptHeaders,
                    HeaderLengthForName(std::min<std::size_t>(FileNamePart(path).size(), 255)),
                    static_cast<std::uint32_t>(size));
            }
            // Stored entries have exactly this size; compressed ones are known only when
            // written, and the position check of Put guards them.
            const bool binaryTarget = settings_.target == EncryptTarget::BinaryFile ||
                                      settings_.target == EncryptTarget::SelfExtract;
            if (binaryTarget && !settings_.compress && storedBound > kFormatLimit) {
                host_.ShowError(kArchiveTooLarge);
                failed_ = true;
                return false;
            }
            return true;
        }
        case EncryptSource::Editor: {
            session_.Editor2.Clear();
            host_.ReadEditorText(session_.Editor2);
            const LineStore& text = session_.Editor2;
            if (text.Count() == 0 || (text.Count() == 1 && text.Line(1).empty())) {
                session_.Editor2.Clear();
                host_.ShowInformation("Nothing to encrypt, the editor is empty.");
                return false;
            }
            break;
        }
        case EncryptSource::Clipboard:
            if (!host_.ClipboardHasText()) {
                host_.ShowInformation("Nothing to encrypt, there is no text on the clipboard.");
                return false;
            }
            if (host_.ClipboardHasNonText() &&
                host_.MessageBox(MessageKind::Warning, Buttons::OkCancel,
                                 "Clipboard contains a mixture of text and non-text\rdata.  "
                                 "Only the text data will be encrypted.") != Answer::Ok) {
                return false;
            }
            session_.Editor2.Clear();
            host_.PasteClipboardText(session_.Editor2);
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
    if (::access(directory.empty() ? "." : directory.c_str(), W_OK | X_OK) != 0) {
        host_.ShowError("Cannot encrypt to " + targetPath_ + ":\r" + std::strerror(errno));
        failed_ = true;
        return false;
    }
    if (statError == 0 && existing.links > 1) {
        host_.ShowWarning(HardLinksText(targetPath_));
    }
    return true;
}

bool EncryptJob::PrepareTarget() {
    switch (settings_.target) {
        case EncryptTarget::BinaryFile:
        case EncryptTarget::AsciiFile:
        case EncryptTarget::SelfExtract: {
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
            if (std::string directory = DirectoryPart(targetPath_); !directory.empty()) {
                session_.lastDirectory = std::move(directory);
            }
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

EncryptOutcome EncryptJob::RunEncryptJob() {
    std::optional<EncryptPassword> password = host_.AskEncryptPassword();
    if (!password) {
        return EncryptOutcome::NotStarted;
    }

    ArchiveHeader header;
    header.Version = static_cast<std::uint8_t>(settings_.cipher);
    header.body.EntryCount = entryCount_;
    header.body.HeadersEncrypted = settings_.encryptHeaders ? 1 : 0;
    header.body.CaseSensitive = password->caseSensitive ? 1 : 0;

    OsRandomBytes(header.body.Salt, sizeof header.body.Salt);
    {
        SecretBox<KeyText> keyText;
        BuildKeyText(*keyText, password->password.data(), password->password.size(),
                     password->caseSensitive, header.body.Salt);
        password->password.Clear();
        PasswordDigest digest = ComputeDigest(true, keyText->bytes, keyText->length);
        cipher_->kind = settings_.cipher;
        ArchiveCipherSetKey(*cipher_, digest);
        SecureZero(&digest, sizeof digest);
    }
    OsRandomBytes(header.body.ArchiveIv, sizeof header.body.ArchiveIv);
    header.body.CheckValue = ArchiveCheckValue(*cipher_, header.body.ArchiveIv);

    switch (settings_.target) {
        case EncryptTarget::BinaryFile:
        case EncryptTarget::SelfExtract:
        case EncryptTarget::AsciiFile:
            // A self-extracting file must stay a program, whatever file it replaces.
            if (replacement_.TryCreate(targetPath_, settings_.target == EncryptTarget::SelfExtract
                                                        ? NewFileKind::Executable
                                                        : NewFileKind::Plain) != 0) {
                host_.ShowError("Error creating " + targetPath_);
                return EncryptOutcome::Failed;
            }
            if (settings_.target == EncryptTarget::AsciiFile) {
                writer_.SetAsciiFile(replacement_.file(), 0);
            } else {
                writer_.SetBinaryFile(replacement_.file(), 0);
            }
            break;
        case EncryptTarget::Editor:
        case EncryptTarget::Clipboard:
            writer_.SetLineStore(session_.Editor3);
            break;
    }
    if (settings_.target == EncryptTarget::SelfExtract && !CopyStub(host_, stubPath_, writer_)) {
        // The temporary file goes with replacement_; no half-made archive is left.
        return EncryptOutcome::Failed;
    }

    std::uint8_t bytes[kArchiveHeaderSize];
    SerializeArchiveHeader(header, bytes);
    if (binaryWriter_) {
        Put(bytes, 5);
    } else {
        writer_.BeginArmour(armourName_, settings_.cipher == CipherKind::Pc1 ? "X03" : "X04");
    }
    Put(bytes + 5, kArchiveHeaderBodySize);
    return EncryptEntries();
}

// ---- EncryptEntries

EncryptOutcome EncryptJob::EncryptEntries() {
    input_ = std::make_unique<std::uint8_t[]>(kDataBlockSize);
    output_ = std::make_unique<std::uint8_t[]>(kDataBlockSize);
    if (settings_.compress) {
        codec_ = std::make_unique<LzssCodec>();
    }
    auto release = [this]() noexcept {
        input_.reset();
        output_.reset();
        codec_.reset();
    };
    ScopeExit releaseBuffers(release);

    GaugeScope gauge(host_, "Encrypting to " + targetDisplayName_);
    if (failed_) {
        session_.abortFlag = true;
    }
    allDone_ = 0;
    allTotal_ = session_.encryptList.fileTotalBytes();
    if (!binaryWriter_) {
        PadLine();
    }

    entryCompress_ = settings_.compress;
    for (std::size_t k = 0; k < entryCount_ && !session_.abortFlag;) {
        bool redo = false;
        const bool finished = EncryptOneEntry(k, redo);
        if (redo) {
            continue;
        }
        if (!finished) {
            break;
        }
        host_.waitPumping(500);
        ++k;
    }

    gauge.Close();
    if (!binaryWriter_) {
        writer_.EndArmour();
    }
    if (IsFileTarget() && !session_.abortFlag) {
        CloseOutput();
    }
    release();

    if (session_.abortFlag) {
        replacement_.Discard();
        session_.Editor3.Clear();
        host_.ShowInformation("Encryption cancelled");
        return failed_ ? EncryptOutcome::Failed : EncryptOutcome::Cancelled;
    }

    if (settings_.target == EncryptTarget::Editor) {
        host_.SetEditorText(session_.Editor3);
        session_.Editor3.Clear();
        if (session_.abortFlag) {
            // The host could not take the text (a front end writing it out): no success.
            return EncryptOutcome::Failed;
        }
        host_.SetEditorFileName(AsciiLower(armourName_));
        host_.SetEditorModified(true);
    } else if (settings_.target == EncryptTarget::Clipboard) {
        if (!host_.CopyToClipboard(session_.Editor3, ClipboardText::Armour)) {
            host_.ShowError("Error placing text onto clipboard.\rFile may be too large.");
            return EncryptOutcome::Failed;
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
        if (host_.MessageBox(MessageKind::Confirmation, Buttons::YesNo, question) == Answer::Yes) {
            SplitArmourFile(host_, targetPath_, dataLines, writer_.tag);
        }
    }
    return EncryptOutcome::Encrypted;
}

// One pass over entry k. Returns false when the loop must end (an abort); sets redo when the
// entry has to be written again, stored.
bool EncryptJob::EncryptOneEntry(std::size_t k, bool& redo) {
    EntryHeader entry;
    const std::string_view sourceName =
        IsFileSource() ? std::string_view(sources_[k]) : std::string_view("message.txt");
    const std::string name = AsciiUpper(FileNamePart(sourceName)).substr(0, 255);
    entry.nameLength = static_cast<std::uint8_t>(name.size());
    std::memcpy(entry.Name, name.data(), name.size());
    host_.SetGaugePanel(name);
    host_.SetGaugeMeter1(0);
    host_.SetGaugeMeter2(0);

    sourceAtEnd_ = false;
    if (IsFileSource()) {
        source_ = File::OpenRead(sources_[k]);
        FileStat st;
        if (source_.handle().Stat(st) == 0) {
            entry.PlainSize = static_cast<std::uint32_t>(std::min(st.size, kFormatLimit));
            entry.FileStamp = FileStampOf(st.modifyTime.tv_sec);
            if (st.size > kFormatLimit) {
                source_ = File();
                host_.ReportJobError(TooLargeText(name));
                failed_ = true;
                return false;
            }
        } else {
            entry.FileStamp = 0xFFFFFFFFu;
        }
    } else {
        const std::uint64_t size = TextSize(session_.Editor2);
        entry.PlainSize = static_cast<std::uint32_t>(size);
        entry.FileStamp = TextStampOf(std::time(nullptr));
        allTotal_ = size;
        textLine_ = 1;
        textOffset_ = 0;
    }
    plainTotal_ = entry.PlainSize;
    entry.Method = entryCompress_ ? 1 : 0;

    const std::uint64_t entryStart = writer_.OutputPosition();
    const std::uint32_t entryLine = writer_.armourLineCounter;
    writer_.rewriteLine = entryLine;

    std::uint8_t headerIv[kIvSize] = {};
    if (settings_.encryptHeaders) {
        OsRandomBytes(headerIv, sizeof headerIv);
        Put(headerIv, sizeof headerIv);
    }
    std::uint8_t headerBytes[kMaxHeaderLength];
    const std::uint16_t headerLength = SerializeEntryHeader(entry, headerBytes);
    std::uint8_t lengthBytes[kHeaderLengthSize];
    StoreLe16(lengthBytes, headerLength);
    Put(lengthBytes, sizeof lengthBytes);
    if (settings_.encryptHeaders) {
        // Encrypted already in its preliminary form: no name reaches the output in clear,
        // even when the job stops before the rewrite.
        ArchiveCipherStart(*cipher_, headerIv);
        ArchiveEncrypt(*cipher_, headerBytes, headerLength);
    }
    Put(headerBytes, headerLength);
    PadLine();

    std::uint8_t dataIv[kIvSize];
    OsRandomBytes(dataIv, sizeof dataIv);
    Put(dataIv, sizeof dataIv);
    ArchiveCipherStart(*cipher_, dataIv);

    plainDone_ = 0;
    const std::uint64_t allDoneBefore = allDone_;
    crc_ = kCrc32Start;
    storedCount_ = 0;

    if (entryCompress_) {
        LzssStreams streams;
        streams.refill = &EncryptJob::Refill;
        streams.flush = &EncryptJob::Flush;
        streams.context = this;
        streams.input = input_.get();
        if (LzssCompress(*codec_, streams) == LzssResult::kDone) {
            LzssFinish(*codec_, streams);
        }
        if (pending_) {
            std::rethrow_exception(std::exchange(pending_, nullptr));
        }
    } else {
        while (!sourceAtEnd_ && !session_.abortFlag) {
            const std::size_t n = ReadSourceBlock();
            if (n > 0) {
                std::memcpy(output_.get(), input_.get(), n);
                EncryptWriteBlock(n);
            }
        }
    }
    PadLine();

    if (session_.abortFlag) {
        source_ = File();
        return false;
    }
    if (entryCompress_ && storedCount_ > plainDone_) {
        // The compressed form grew: cut it away entirely and write the entry again, stored.
        source_ = File();
        if (settings_.target == EncryptTarget::Editor ||
            settings_.target == EncryptTarget::Clipboard) {
            session_.Editor3.EraseFrom(entryLine);
        } else if (!writer_.TruncateOutput(entryStart)) {
            WriteFailed();
            return false;
        }
        if (!binaryWriter_) {
            writer_.armourLineCounter = entryLine;
        }
        entryCompress_ = false;
        allDone_ = allDoneBefore;
        redo = true;
        return true;
    }
    entryCompress_ = settings_.compress;
    entry.StoredSize = static_cast<std::uint32_t>(storedCount_);
    entry.PlainSize = static_cast<std::uint32_t>(plainDone_);
    if (IsFileSource()) {
        source_ = File();
    } else {
        session_.Editor2.Clear();
    }

    const std::uint64_t endPos = writer_.OutputPosition();
    entry.NextEntry = binaryWriter_ ? static_cast<std::uint32_t>(endPos)
                                    : writer_.armourLineCounter - writer_.beginLine;
    entry.Crc = ~crc_;
    SerializeEntryHeader(entry, headerBytes);
    if (settings_.encryptHeaders) {
        ArchiveCipherStart(*cipher_, headerIv);
        ArchiveEncrypt(*cipher_, headerBytes, headerLength);
    }

    writer_.rewriteMode = true;
    writer_.rewriteLine = entryLine;
    if (IsFileTarget() && !writer_.SeekOutput(entryStart)) {
        WriteFailed();
    }
    if (settings_.encryptHeaders) {
        Put(headerIv, sizeof headerIv);
    }
    Put(lengthBytes, sizeof lengthBytes);
    Put(headerBytes, headerLength);
    PadLine();
    if (IsFileTarget() && !writer_.SeekOutput(endPos)) {
        WriteFailed();
    }
    writer_.rewriteMode = false;
    return !session_.abortFlag;
}

// ---- ReadSourceBlock and EncryptWriteBlock

std::size_t EncryptJob::ReadSourceBlock() {
    if (sourceAtEnd_ || session_.abortFlag) {
        return 0;
    }
    std::uint8_t* block = input_.get();
    std::size_t n = 0;
    if (IsFileSource()) {
        // File::Read keeps reading until the block is full or the file ends, so a pipe or a
        // slow device never ends a block early and no padding lands inside an entry.
        n = source_.Read(block, kDataBlockSize);
        if (n < kDataBlockSize) {
            sourceAtEnd_ = true;
        }
    } else {
        const LineStore& text = session_.Editor2;
        while (n < kDataBlockSize && textLine_ <= text.Count()) {
            const std::string& line = text.Line(textLine_);
            const std::size_t lineSize = line.size() + 2;
            const std::size_t take = std::min(lineSize - textOffset_, kDataBlockSize - n);
            for (std::size_t i = 0; i < take; ++i) {
                const std::size_t at = textOffset_ + i;
                block[n + i] = at < line.size()    ? static_cast<std::uint8_t>(line[at])
                               : at == line.size() ? std::uint8_t{'\r'}
                                                   : std::uint8_t{'\n'};
            }
            n += take;
            textOffset_ += take;
            if (textOffset_ == lineSize) {
                ++textLine_;
                textOffset_ = 0;
            }
        }
        if (textLine_ > text.Count()) {
            sourceAtEnd_ = true;
        }
    }
    if (n == 0) {
        return 0;
    }
    if (plainDone_ + n > kFormatLimit) {
        // The file grew past what an entry can hold while it was read.
        host_.ReportJobError(
            TooLargeText(DisplayName(IsFileSource() ? source_.path() : "message.txt")));
        failed_ = true;
        return 0;
    }
    crc_ = Crc32Update(crc_, block, n);
    plainDone_ += n;
    allDone_ += n;
    SetMeters();
    host_.ProcessEvents();
    return n;
}

void EncryptJob::SetMeters() {
    auto rounded = [](std::uint64_t done, std::uint64_t total) -> std::int64_t {
        if (total == 0) {
            return 100;
        }
        return static_cast<std::int64_t>((200 * done + total) / (2 * total));
    };
    host_.SetGaugeMeter1(rounded(plainDone_, plainTotal_));
    host_.SetGaugeMeter2(rounded(allDone_, allTotal_));
}

void EncryptJob::EncryptWriteBlock(std::size_t count) {
    storedCount_ += count;
    std::uint8_t* block = output_.get();
    const std::size_t padded = PaddedSize(static_cast<std::uint32_t>(count));
    for (std::size_t i = count; i < padded; ++i) {
        block[i] = RandomByte();
    }
    ArchiveEncrypt(*cipher_, block, padded);
    Put(block, padded);
}

// The codec is plain code that knows nothing of exceptions: an I/O error inside a callback
// stops the run and is raised again once the codec has returned.
int EncryptJob::Refill(void* context, std::uint8_t* buffer) {
    auto* job = static_cast<EncryptJob*>(context);
    if (job->session_.abortFlag) {
        return -1;
    }
    // The codec's input buffer is the job's own, which ReadSourceBlock fills.
    static_cast<void>(buffer);
    try {
        const std::size_t n = job->ReadSourceBlock();
        return job->session_.abortFlag ? -1 : static_cast<int>(n);
    } catch (...) {
        job->pending_ = std::current_exception();
        return -1;
    }
}

bool EncryptJob::Flush(void* context, const std::uint8_t* data, std::size_t count) {
    auto* job = static_cast<EncryptJob*>(context);
    try {
        if (count > 0) {
            std::memcpy(job->output_.get(), data, count);
            job->EncryptWriteBlock(count);
        }
    } catch (...) {
        job->pending_ = std::current_exception();
        return false;
    }
    return !job->session_.abortFlag;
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

EncryptOutcome StartEncrypt(Host& host, const EncryptSettings& settings) {
    JobGuard guard(host.session());
    if (!guard) {
        return EncryptOutcome::NotStarted;
    }
    try {
        auto job = std::make_unique<EncryptJob>(host, settings);
        return job->StartEncrypt();
    } catch (const IoError& error) {
        // The job's scopes have closed the dialog, enabled the window and removed the
        // temporary output before the message shows.
        host.session().abortFlag = true;
        host.ShowError(error.what());
        return EncryptOutcome::Failed;
    }
}

EncryptOutcome StartEncrypt(Host& host) {
    return StartEncrypt(host, ReadEncryptSettings(host.session().options));
}

}  // namespace tarnel
