#include "decrypt/version1_job.h"

#include <cerrno>
#include <cstddef>
#include <ctime>
#include <memory>
#include <optional>
#include <utility>

#include "crypto/blowfish.h"
#include "crypto/digest.h"
#include "format/binary_layout.h"
#include "format/version1_layout.h"
#include "host/job_outcome.h"
#include "host/percent_meter.h"
#include "host/progress_scope.h"
#include "host/secret_bytes.h"
#include "host/session.h"
#include "host/texts.h"
#include "platform/dos_time.h"
#include "platform/io_error.h"
#include "platform/new_file.h"
#include "platform/path.h"

namespace tarnel {

namespace {

constexpr std::string_view kEndLine = "End TRN";
constexpr std::string_view kSplitBeginLine = "Begin TRN";
constexpr std::string_view kCorruptedHeader = "File has a corrupted local header";
// Version 1.0 cut the password to this many characters before hashing.
constexpr std::size_t kPasswordLimit = 55;

// Sizes near 2^32 pad past 32 bits.
std::uint64_t PaddedSize64(std::uint32_t size) {
    return (std::uint64_t{size} + 7) & ~std::uint64_t{7};
}

// ---- split files

// Opens split file number of the archive (1 is the archive itself); name becomes what
// messages call it. errno, 0 on success.
int OpenSplitFile(Version1Text& text, const Version1Archive& archive, unsigned number,
                  std::string& name) {
    text.Close();
    if (number <= 1) {
        name = archive.name;
        return text.Open(archive.path);
    }
    std::string path = Version1SplitFileName(archive.path, number);
    name = DisplayName(path);
    if (number > kVersion1MaxSplitFiles) {
        return ENOENT;
    }
    const int error = text.Open(path);
    if (error != ENOENT) {
        return error;
    }
    // Files copied from a DOS disk may have come across in lower case.
    path[path.size() - 3] = 't';
    return text.Open(path) == 0 ? 0 : error;
}

// Reads through the "Begin TRN" line; false when the file ends first or `abortFlag` is set.
// Counts every line read.
bool SkipToBeginLine(Host& host, Version1Text& text, std::uint32_t& lines) {
    CancelPoll poll(host);
    while (!text.AtEnd() && !poll.Stop()) {
        const std::string_view line = text.ReadVersion1Line();
        ++lines;
        if (line == kSplitBeginLine) {
            return true;
        }
    }
    return false;
}

// ---- listing

std::size_t TableCapacity(const Version1Archive& archive) {
    std::size_t capacity = archive.EntryPositions.size();
    if (archive.EntrySplitFiles.size() < capacity) {
        capacity = archive.EntrySplitFiles.size();
    }
    if (archive.EntrySizes.size() < capacity) {
        capacity = archive.EntrySizes.size();
    }
    return capacity;
}

void BeginListing(Host& host, std::string_view form, bool oneKeyWord) {
    host.SetDecryptLabel(DecryptLabelId::DecryptLabelB, form);
    host.SetDecryptLabel(DecryptLabelId::DecryptLabelC, "Private Key");
    host.SetDecryptLabel(DecryptLabelId::DecryptLabelA,
                         oneKeyWord ? "32-bit Blowfish" : "160-bit Blowfish");
    host.ClearDecryptList();
}

void TooManyEntries(Host& host, const Version1Archive& archive, std::size_t capacity) {
    host.ShowWarning(archive.name + " holds more than " + std::to_string(capacity) +
                     " files.\rOnly the first " + std::to_string(capacity) +
                     " can be listed and decrypted.");
}

std::uint16_t EndListing(Host& host, const Version1Archive& archive, std::size_t count) {
    host.EnableDecryptButton(DecryptButtonId::DecryptSelectBtn, true);
    host.EnableDecryptButton(DecryptButtonId::DecryptCloseBtn, true);
    host.EnableDecryptButton(DecryptButtonId::DecryptDecryptBtn, false);
    host.SetDecryptLabel(DecryptLabelId::DecryptLabel,
                         FileCountText(count) + " in " + archive.name);
    return static_cast<std::uint16_t>(count);
}

std::string EndOfBinary(const Version1Archive& archive, std::uint64_t offset) {
    return "Unexpected end-of-file in " + archive.name + " at byte " + std::to_string(offset);
}

// ---- decrypting

class Version1Job {
  public:
    Version1Job(Host& host, const Version1Archive& archive, int kind, std::uint16_t count,
                const std::string& directory, bool ascii)
        : host_(host),
          session_(host.session()),
          archive_(archive),
          kind_(kind),
          count_(count < TableCapacity(archive)
                     ? count
                     : static_cast<std::uint16_t>(TableCapacity(archive))),
          directory_(directory.empty() ? std::string(".") : directory),
          ascii_(ascii) {}
    ~Version1Job() { SecureZero(&cipher_, sizeof cipher_); }
    Version1Job(const Version1Job&) = delete;
    Version1Job& operator=(const Version1Job&) = delete;

    DecryptResult Run();

  private:
    enum class Step { Next, Finish, Fail };

    bool SetUpKey();
    Step DecryptEntry(std::size_t index);
    Step FindBinaryEntry(std::size_t index, Version1Header& header);
    Step FindAsciiEntry(std::size_t index, Version1Header& header);
    Step CopyBinaryData(const Version1Header& header);
    Step CopyAsciiData(const Version1Header& header);
    Step Conclude(const Version1Header& header);
    // Adds decrypted bytes to the checksum, updates the meters, writes them, pumps events.
    void Deliver(const std::uint8_t* bytes, std::size_t count);
    Step ReadingError(std::string message) {
        failure_ = std::move(message);
        return Step::Fail;
    }
    std::string EndOfSplitFile() const { return "Unexpected end-of-file in " + splitName_; }

    Host& host_;
    Session& session_;
    const Version1Archive& archive_;
    const int kind_;
    const std::uint16_t count_;
    const std::string directory_;
    const bool ascii_;

    BlowfishCipher cipher_;
    File source_;
    Version1Text text_;
    std::string splitName_;
    unsigned splitNumber_ = 1;
    std::unique_ptr<std::uint8_t[]> buffer_;
    ReplacementFile output_;
    std::uint64_t total_ = 0;
    std::uint64_t allDone_ = 0;
    std::uint64_t fileDone_ = 0;
    std::uint64_t rounded_ = 0;
    std::uint8_t sum_ = 0;
    bool complete_ = false;
    std::uint32_t filesDone_ = 0;
    std::string failure_;
    // An error that the job reports and then goes on to its summary, as after a Cancel.
    bool failed_ = false;
    bool cancelled_ = false;
};

bool Version1Job::SetUpKey() {
    std::optional<SecretBytes> password = host_.AskDecryptPassword(archive_.name, false);
    if (!password) {
        return false;
    }
    std::uint8_t text[kPasswordLimit];
    const std::size_t length =
        password->size() < kPasswordLimit ? password->size() : kPasswordLimit;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t c = password->data()[i];
        text[i] = c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
    }
    password->Clear();
    PasswordDigest digest = ComputeDigest(DigestAlgorithm::Sha0, text, length);
    SecureZero(text, sizeof text);
    const std::uint8_t words = kind_ == 1 ? 1 : 5;
    for (std::uint8_t i = 0; i < words; ++i) {
        cipher_.K[i] = digest.words[i];
    }
    SecureZero(&digest, sizeof digest);
    BlowfishSetup(cipher_, words);
    return true;
}

DecryptResult Version1Job::Run() {
    ReadLocalZone();
    if (!SetUpKey()) {
        return {JobOutcome::NotStarted, 0};
    }
    for (std::size_t i = 0; i < count_; ++i) {
        if (host_.IsDecryptLineSelected(i)) {
            total_ += archive_.EntrySizes[i];
        }
    }
    GaugeScope gauge(host_, "Decrypting from " + archive_.name);
    auto fail = [&](std::string_view message) {
        output_.Discard();
        text_.Close();
        source_ = File();
        gauge.Close();
        host_.ReportJobError(message);
        return DecryptResult{JobOutcome::Failed, filesDone_};
    };
    try {
        if (!ascii_) {
            FileHandle handle;
            if (handle.OpenRead(archive_.path.c_str()) != 0) {
                return fail("Error opening " + archive_.name);
            }
            source_ = File(std::move(handle), archive_.path);
        }
        buffer_.reset(new std::uint8_t[kDataBlockSize]);
        for (std::size_t i = 0; i < count_; ++i) {
            if (!host_.IsDecryptLineSelected(i)) {
                continue;
            }
            // A Cancel during the pause after the previous file ends the job here.
            if (session_.abortFlag) {
                break;
            }
            const Step step = DecryptEntry(i);
            if (step == Step::Fail) {
                return fail(failure_);
            }
            if (step == Step::Finish) {
                break;
            }
        }
    } catch (const IoError& error) {
        return fail(error.what());
    }
    output_.Discard();
    text_.Close();
    source_ = File();
    gauge.Close();
    buffer_.reset();
    host_.ShowInformation(FileCountText(filesDone_) + " decrypted");
    // Cancel, like an error, stops the job through `abortFlag`; only the error sets failed_.
    const JobOutcome outcome = failed_                            ? JobOutcome::Failed
                               : cancelled_ || session_.abortFlag ? JobOutcome::Cancelled
                                                                  : JobOutcome::Finished;
    return {outcome, filesDone_};
}

Version1Job::Step Version1Job::DecryptEntry(std::size_t index) {
    Version1Header header;
    const Step found = ascii_ ? FindAsciiEntry(index, header) : FindBinaryEntry(index, header);
    if (found != Step::Next) {
        return found;
    }
    const std::string& name = header.name;
    const std::string path = JoinPath(directory_, name);
    if (CheckTarget(path.c_str()) == kNotRegularError) {
        host_.ShowError(NotRegularText(name));
        total_ -= archive_.EntrySizes[index];
        text_.Close();
        return Step::Next;
    }
    if (PathExists(path.c_str())) {
        const Answer answer = host_.MessageBox(
            MessageKind::Confirmation, Buttons::YesNoCancel,
            name + " already exists.  Overwrite?\r(File will be lost if password is incorrect)",
            Question::OverwriteFile);
        if (answer == Answer::No) {
            total_ -= archive_.EntrySizes[index];
            text_.Close();
            return Step::Next;
        }
        if (answer != Answer::Yes) {
            text_.Close();
            cancelled_ = true;
            return Step::Finish;
        }
    }
    host_.SetGaugeMeter1(0);
    host_.SetGaugePanel(name);
    FileStat stat;
    const int error = TryStatPath(path.c_str(), stat) == 0 && stat.isDirectory()
                          ? EISDIR
                          : output_.TryCreate(path);
    if (error != 0) {
        text_.Close();
        failed_ = true;
        host_.ReportJobError("Error creating " + name);
        return Step::Finish;
    }
    sum_ = 0;
    fileDone_ = 0;
    complete_ = false;
    const Step copied = ascii_ ? CopyAsciiData(header) : CopyBinaryData(header);
    if (copied != Step::Next) {
        return copied;
    }
    text_.Close();
    if (session_.abortFlag) {
        output_.Discard();
        return Step::Finish;
    }
    return Conclude(header);
}

Version1Job::Step Version1Job::FindBinaryEntry(std::size_t index, Version1Header& header) {
    const std::uint64_t position = archive_.EntryPositions[index];
    std::uint8_t bytes[kVersion1HeaderSize];
    source_.Seek(position);
    const std::size_t got = source_.Read(bytes, sizeof bytes);
    if (got < sizeof bytes) {
        return ReadingError(EndOfBinary(archive_, position + got));
    }
    if (!ParseVersion1BinaryHeader(bytes, header)) {
        return ReadingError(std::string(kCorruptedHeader));
    }
    return Step::Next;
}

Version1Job::Step Version1Job::FindAsciiEntry(std::size_t index, Version1Header& header) {
    splitNumber_ = archive_.EntrySplitFiles[index];
    if (OpenSplitFile(text_, archive_, splitNumber_, splitName_) != 0) {
        return ReadingError("Error opening split file: " + splitName_);
    }
    // Straight to the header line that the listing found, as the version 2.0 reader does.
    text_.Seek(archive_.EntryPositions[index]);
    if (text_.AtEnd()) {
        return ReadingError(EndOfSplitFile());
    }
    if (!ParseVersion1HeaderLine(text_.ReadVersion1Line(), header)) {
        return ReadingError(std::string(kCorruptedHeader));
    }
    return Step::Next;
}

void Version1Job::Deliver(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        sum_ = static_cast<std::uint8_t>(sum_ + bytes[i]);
    }
    ShowProgress(
        host_,
        {.fileDone = fileDone_, .fileSize = rounded_, .allDone = allDone_, .allSize = total_});
    if (count > 0 && output_.file().Write(bytes, count) < count) {
        failed_ = true;
        ReportWriteError(host_);
    }
    host_.ProcessEvents();
}

Version1Job::Step Version1Job::CopyBinaryData(const Version1Header& header) {
    rounded_ = PaddedSize64(header.size);
    std::uint64_t remaining = rounded_;
    std::size_t got = 1;
    while (remaining > 0 && got > 0 && !session_.abortFlag) {
        const std::size_t want =
            remaining < kDataBlockSize ? static_cast<std::size_t>(remaining) : kDataBlockSize;
        got = source_.Read(buffer_.get(), want);
        fileDone_ += got;
        allDone_ += got;
        remaining -= got;
        BlowfishDecrypt(cipher_, false, got, buffer_.get());
        Deliver(buffer_.get(), got);
    }
    complete_ = remaining == 0;
    return Step::Next;
}

Version1Job::Step Version1Job::CopyAsciiData(const Version1Header& header) {
    std::uint64_t lines =
        (std::uint64_t{header.size} + kVersion1LineBytes - 1) / kVersion1LineBytes;
    rounded_ = lines * kVersion1LineBytes;
    std::uint8_t block[kVersion1LineBytes];
    while (lines > 0 && !session_.abortFlag) {
        if (text_.AtEnd()) {
            return ReadingError(EndOfSplitFile());
        }
        std::string_view line = text_.ReadVersion1Line();
        if (line == kEndLine) {
            if (OpenSplitFile(text_, archive_, splitNumber_ + 1, splitName_) != 0) {
                return ReadingError("Error opening split file: " + splitName_);
            }
            ++splitNumber_;
            std::uint32_t skipped = 0;
            if (!SkipToBeginLine(host_, text_, skipped)) {
                if (session_.abortFlag) {
                    return Step::Next;
                }
                return ReadingError("Invalid split file: " + splitName_);
            }
            host_.SetGaugeCaption("Decrypting from " + splitName_);
            if (text_.AtEnd()) {
                return ReadingError(EndOfSplitFile());
            }
            line = text_.ReadVersion1Line();
        }
        --lines;
        fileDone_ += kVersion1LineBytes;
        allDone_ += kVersion1LineBytes;
        DecodeVersion1Line(line, block);
        BlowfishDecrypt(cipher_, false, sizeof block, block);
        Deliver(block, sizeof block);
    }
    SecureZero(block, sizeof block);
    complete_ = lines == 0;
    return Step::Next;
}

Version1Job::Step Version1Job::Conclude(const Version1Header& header) {
    const std::string& name = header.name;
    if (complete_ && sum_ == header.checksum) {
        File& file = output_.file();
        file.Truncate(header.size);
        if (const std::optional<std::time_t> moment = DosStampTime(header.stamp)) {
            const timespec stamp{*moment, 0};
            // A stamp the file system refuses is not worth losing the file for.
            (void)file.handle().SetTimes(stamp, stamp);
        }
        if (file.Sync() != 0 || output_.Commit() != 0) {
            output_.Discard();
            failed_ = true;
            ReportWriteError(host_);
            return Step::Finish;
        }
        ++filesDone_;
        host_.waitPumping(500);
        return Step::Next;
    }
    // A short entry cannot be the file that was encrypted either.
    output_.Discard();
    const Answer answer = host_.MessageBox(MessageKind::Error, Buttons::OkCancel,
                                           name + " checksum failure: Password is incorrect.",
                                           Question::ChecksumFailure);
    if (answer != Answer::Ok) {
        cancelled_ = true;
        return Step::Finish;
    }
    return Step::Next;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void ReportWriteError(Host& host) {
    host.ReportJobError("Error writing to file,\rDisk may be full.");
}

Version1Archive Version1ArchiveOf(DecryptState& state) {
    return {state.sourcePath, state.sourceName, state.EntryPositions, state.EntrySplitFiles,
            state.EntryPlainSizes};
}

std::uint16_t ListVersion1Binary(Host& host, const Version1Archive& archive, File& source,
                                 int kind) {
    BeginListing(host, "Binary format (v1.0)", kind == 1);
    BusyCursor cursor(host);
    auto fail = [&](std::string_view message) -> std::uint16_t {
        cursor.Restore();
        host.ShowError(message);
        return 0;
    };
    const std::size_t capacity = TableCapacity(archive);
    const std::uint64_t fileSize = source.Size();
    std::uint64_t position = 5;
    std::size_t count = 0;
    while (count < capacity) {
        archive.EntryPositions[count] = position;
        archive.EntrySplitFiles[count] = 0;
        std::uint8_t bytes[kVersion1HeaderSize];
        source.Seek(position);
        const std::size_t got = source.Read(bytes, sizeof bytes);
        if (got < sizeof bytes) {
            return fail(EndOfBinary(archive, position + got));
        }
        Version1Header header;
        if (!ParseVersion1BinaryHeader(bytes, header)) {
            return fail(kCorruptedHeader);
        }
        const std::uint64_t dataEnd = position + kVersion1HeaderSize + PaddedSize64(header.size);
        if (dataEnd > fileSize) {
            return fail(EndOfBinary(archive, fileSize));
        }
        host.AddDecryptLine(FormatVersion1Line(header.name, header.size, header.stamp));
        archive.EntrySizes[count] = header.size;
        ++count;
        if (header.next == 0) {
            break;
        }
        // Pointing back, or into this entry, would list entries without end.
        if (header.next < dataEnd) {
            return fail(kCorruptedHeader);
        }
        if (count == capacity) {
            cursor.Restore();
            TooManyEntries(host, archive, capacity);
            break;
        }
        position = header.next;
    }
    cursor.Restore();
    return EndListing(host, archive, count);
}

std::uint16_t ListVersion1Ascii(Host& host, const Version1Archive& archive, ArmourReader& source,
                                std::string_view kind) {
    BeginListing(host, "ASCII format (v1.0)", kind == "01");
    BusyCursor cursor(host);
    Version1Text text;
    std::string splitName = archive.name;
    auto fail = [&](std::string_view message) -> std::uint16_t {
        cursor.Restore();
        text.Close();
        host.ShowError(message);
        return 0;
    };
    if (text.Open(archive.path) != 0) {
        return fail("Error opening " + archive.name);
    }
    text.Seek(source.Position());
    unsigned splitNumber = 1;
    std::uint32_t lineIndex = source.beginLineNumber;
    auto endOfFile = [&] {
        return fail("Unexpected end-of-file in " + splitName + " at line " +
                    std::to_string(lineIndex));
    };
    const std::size_t capacity = TableCapacity(archive);
    std::size_t count = 0;
    CancelPoll poll(host);
    auto cancelled = [&]() -> std::uint16_t {
        cursor.Restore();
        text.Close();
        return 0;
    };
    while (count < capacity) {
        archive.EntryPositions[count] = text.Position();
        archive.EntrySplitFiles[count] = static_cast<std::uint8_t>(splitNumber);
        if (text.AtEnd()) {
            return endOfFile();
        }
        Version1Header header;
        const bool parsed = ParseVersion1HeaderLine(text.ReadVersion1Line(), header);
        ++lineIndex;
        if (!parsed) {
            return fail(kCorruptedHeader);
        }
        host.AddDecryptLine(FormatVersion1Line(header.name, header.size, header.stamp));
        archive.EntrySizes[count] = header.size;
        ++count;
        if (header.next == kVersion1LastEntry) {
            break;
        }
        if (count == capacity) {
            cursor.Restore();
            TooManyEntries(host, archive, capacity);
            break;
        }
        for (std::uint32_t k = 0; k < header.next; ++k) {
            if (poll.Stop()) {
                return cancelled();
            }
            if (text.AtEnd()) {
                return endOfFile();
            }
            const bool splitEnds = text.ReadVersion1Line() == kEndLine;
            ++lineIndex;
            if (!splitEnds) {
                continue;
            }
            if (OpenSplitFile(text, archive, splitNumber + 1, splitName) != 0) {
                return fail("Error opening split file: " + splitName);
            }
            ++splitNumber;
            lineIndex = 0;
            if (!SkipToBeginLine(host, text, lineIndex)) {
                if (host.session().abortFlag) {
                    return cancelled();
                }
                return fail("Invalid split file: " + splitName);
            }
            // The first data line of this split file stands for the "End TRN" line.
            if (text.AtEnd()) {
                return endOfFile();
            }
            text.ReadVersion1Line();
            ++lineIndex;
        }
    }
    text.Close();
    cursor.Restore();
    return EndListing(host, archive, count);
}

DecryptResult DecryptVersion1Binary(Host& host, const Version1Archive& archive, int kind,
                                    std::uint16_t count, const std::string& directory) {
    Version1Job job(host, archive, kind, count, directory, false);
    return job.Run();
}

DecryptResult DecryptVersion1Ascii(Host& host, const Version1Archive& archive, int kind,
                                   std::uint16_t count, const std::string& directory) {
    Version1Job job(host, archive, kind, count, directory, true);
    return job.Run();
}

}  // namespace tarnel
