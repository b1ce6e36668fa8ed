#include "sfx/sfx_reader.h"

#include <cstring>

#include "crypto/crc32.h"
#include "crypto/digest.h"
#include "crypto/lzss.h"
#include "format/binary_layout.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/new_file.h"
#include "platform/process_guard.h"
#include "sfx/extracted_file.h"
#include "sfx/password_entry.h"

namespace tarnel {

namespace {

constexpr char kPressAnyKey[] = "Press any key ... ";

// Static rather than on the stack: the decompressor alone is some 40 KB. The password, the key
// text and the key schedule live here too, in pages kept out of swap and core files.
struct WorkArea {
    std::uint8_t data[kDataBlockSize];
    // The entry's plain bytes on their way to its file, a few data blocks per write.
    std::uint8_t out[8 * kDataBlockSize];
    std::size_t outUsed;
    LzssCodec codec;
    ArchiveCipher cipher;
    SfxPassword password;
    KeyText keyText;
    PasswordDigest digest;
};
WorkArea work;

// The keys and the plain bytes go with the run, whichever way it ends.
struct WorkAreaWipe {
    WorkAreaWipe() = default;
    WorkAreaWipe(const WorkAreaWipe&) = delete;
    WorkAreaWipe& operator=(const WorkAreaWipe&) = delete;
    ~WorkAreaWipe() { SecureZero(&work, sizeof work); }
};

// The archive is read a block ahead: a system call per 64 KiB rather than per data block.
struct ReadAhead {
    std::uint8_t bytes[64 * 1024];
    std::size_t start;
    std::size_t end;
};
ReadAhead ahead;

std::size_t FileRead(void* context, std::uint8_t* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        if (ahead.start == ahead.end) {
            ahead.start = 0;
            ahead.end =
                static_cast<FileHandle*>(context)->Read(ahead.bytes, sizeof ahead.bytes).count;
            if (ahead.end == 0) {
                break;
            }
        }
        std::size_t take = ahead.end - ahead.start;
        take = take < count - done ? take : count - done;
        std::memcpy(buffer + done, ahead.bytes + ahead.start, take);
        ahead.start += take;
        done += take;
    }
    return done;
}

bool FileSeek(void* context, std::uint64_t offset) {
    ahead.start = ahead.end = 0;
    return static_cast<FileHandle*>(context)->Seek(offset) == 0;
}

std::size_t SourceRead(void* context, std::uint8_t* buffer, std::size_t count) {
    const auto* archive = static_cast<const SfxArchive*>(context);
    return archive->read(archive->context, buffer, count);
}

bool ReadExactly(const SfxArchive& archive, std::uint8_t* buffer, std::size_t count) {
    return archive.read(archive.context, buffer, count) == count;
}

void WaitForKey(const SfxConsole& console) {
    SfxReadKey(console);
}

void Report(const SfxConsole& console, const char* text) {
    SfxWrite(console, text);
    SfxWrite(console, kPressAnyKey);
    WaitForKey(console);
}

// One entry's extraction: the chunk reader and the block writer of the decompressor.
struct EntryRun {
    const SfxConsole* console;
    const SfxArchive* archive;
    ExtractedFile* file;
    std::uint32_t remaining;
    std::uint32_t crc;
    bool shortRead;           // the archive ended inside the entry's data
    std::uint32_t plainLeft;  // of the entry's `PlainSize`: no entry yields more
    bool oversize;
    unsigned dots;  // one for each chunk read, not yet on the console
};

// The chunks' dots go to the console eight at a time (and the rest when the entry ends): a
// system call for each 8 KiB cost the stub a tenth of its speed.
void WriteDots(EntryRun& run) {
    static const char kDots[] = "........";
    if (run.dots > 0) {
        run.console->write(run.console->context, kDots, run.dots);
        run.dots = 0;
    }
}

std::size_t ReadChunk(EntryRun& run) {
    if (run.remaining == 0) {
        return 0;
    }
    const std::uint32_t k = ChunkSize(run.remaining);
    const std::uint32_t padded = PaddedSize(k);
    const std::size_t got = run.archive->read(run.archive->context, work.data, padded);
    if (++run.dots == 8) {
        WriteDots(run);
    }
    if (got < padded) {
        // The archive ends inside the data area: keep what it held and end the entry there,
        // so that a damaged size cannot make the stub write data it never read.
        std::memset(work.data + got, 0, padded - got);
        ArchiveDecrypt(work.cipher, work.data, padded);
        run.remaining = 0;
        run.shortRead = true;
        return got < k ? got : k;
    }
    ArchiveDecrypt(work.cipher, work.data, padded);
    run.remaining -= k;
    return k;
}

bool FlushOut(EntryRun& run) {
    const std::size_t count = work.outUsed;
    work.outUsed = 0;
    return count == 0 || run.file->Write(work.out, count);
}

// false on a write error, and once the entry has yielded its `PlainSize` and more came.
bool WriteBlock(EntryRun& run, const std::uint8_t* bytes, std::size_t count) {
    if (count > run.plainLeft) {
        count = run.plainLeft;
        run.oversize = true;
        run.remaining = 0;
    }
    if (work.outUsed + count > sizeof work.out && !FlushOut(run)) {
        return false;
    }
    std::memcpy(work.out + work.outUsed, bytes, count);
    work.outUsed += count;
    run.plainLeft -= static_cast<std::uint32_t>(count);
    run.crc = Crc32Update(run.crc, bytes, count);
    return !run.oversize;
}

// The decompressor's input buffer is work.data, which ReadChunk fills.
int Refill(void* context, std::uint8_t*) {
    return static_cast<int>(ReadChunk(*static_cast<EntryRun*>(context)));
}

bool Flush(void* context, const std::uint8_t* data, std::size_t count) {
    return WriteBlock(*static_cast<EntryRun*>(context), data, count);
}

// The entry's content into the file, but for the bytes still in work.out.
bool CopyBlocks(EntryRun& run, std::uint8_t method) {
    if (run.remaining == 0) {
        return true;
    }
    if (method == 0) {
        while (run.remaining > 0) {
            const std::size_t n = ReadChunk(run);
            if (n > 0 && !WriteBlock(run, work.data, n)) {
                return run.oversize;
            }
        }
        return true;
    }
    LzssStreams streams;
    streams.refill = Refill;
    streams.flush = Flush;
    streams.context = &run;
    streams.input = work.data;
    if (LzssDecompress(work.codec, streams) != LzssResult::kDone) {
        return run.oversize;
    }
    return LzssFinish(work.codec, streams) || run.oversize;
}

// The entry's content into the file; false on a write error.
bool CopyData(EntryRun& run, std::uint8_t method) {
    work.outUsed = 0;
    const bool copied = CopyBlocks(run, method);
    WriteDots(run);
    return FlushOut(run) && copied;
}

enum class Answer { Yes, No, All, Cancel };

Answer AskOverwrite(const SfxConsole& console, const char* name) {
    SfxWriteShownName(console, name);
    SfxWrite(console, " already exists.  Overwrite (Yes/No/All/Cancel) ? ");
    char letter = 0;
    while (letter == 0) {
        int key = SfxReadKey(console);
        if (key == kConsoleEndOfInput) {
            key = 'C';
        }
        if (key >= 'a' && key <= 'z') {
            key -= 'a' - 'A';
        }
        if (key == 'Y' || key == 'N' || key == 'A' || key == 'C') {
            letter = static_cast<char>(key);
        }
    }
    console.write(console.context, &letter, 1);
    SfxEndLine(console);
    switch (letter) {
        case 'Y':
            return Answer::Yes;
        case 'N':
            return Answer::No;
        case 'A':
            return Answer::All;
        default:
            return Answer::Cancel;
    }
}

// Where a damaged entry went when a good file had its name.
void ReportKept(const SfxConsole& console, const char* kept) {
    if (kept[0] != '\0') {
        SfxWrite(console, "The old file is kept; the damaged output is in ");
        SfxWrite(console, kept);
        SfxWrite(console, ".");
        SfxEndLine(console);
    }
}

// The password typed, checked against the archive's `CheckValue`; on success the cipher holds
// the archive's key.
bool CheckPassword(const SfxConsole& console, const ArchiveHeaderBody& body) {
    SfxWrite(console, "Password is ");
    if (body.CaseSensitive == 0) {
        SfxWrite(console, "not ");
    }
    SfxWrite(console, "case sensitive");
    SfxEndLine(console);
    SfxWrite(console, "Password: ");

    ProtectSecretStorage(&work, sizeof work);
    SfxPassword& password = work.password;
    SfxReadPassword(console, password);
    KeyText& keyText = work.keyText;
    BuildKeyText(keyText, password.bytes, password.length, body.CaseSensitive != 0, body.Salt);
    SecureZero(&password, sizeof password);
    work.digest = ComputeDigest(DigestAlgorithm::Sha1, keyText.bytes, keyText.length);
    SecureZero(&keyText, sizeof keyText);
    ArchiveCipherSetKey(work.cipher, work.digest);
    SecureZero(&work.digest, sizeof work.digest);
    return ArchiveCheckValue(work.cipher, body.ArchiveIv) == body.CheckValue;
}

}  // namespace

SfxArchive SfxFileArchive(FileHandle& file) noexcept {
    SfxArchive archive;
    archive.context = &file;
    archive.read = FileRead;
    archive.seek = FileSeek;
    return archive;
}

void SfxWriteBanner(const SfxConsole& console) noexcept {
    SfxWrite(console, "Tarnel 2.0 self-extracting file");
    SfxEndLine(console);
    SfxEndLine(console);
}

void SfxReportOpenFailure(const SfxConsole& console, const char* path) noexcept {
    SfxWrite(console, "Error opening ");
    SfxWriteShownName(console, path);
    SfxWrite(console, " for input.");
    SfxEndLine(console);
    Report(console, "");
}

SfxResult SfxExtract(const SfxConsole& console, const SfxArchive& archive,
                     std::uint64_t archiveOffset) noexcept {
    const WorkAreaWipe wipe;
    SfxResult result;
    std::uint8_t header[kArchiveHeaderSize];
    if (!archive.seek(archive.context, archiveOffset) || !ReadExactly(archive, header, 5) ||
        !IsArchiveMagic(header) || !IsCipherVersion(header[4]) ||
        !ReadExactly(archive, header + 5, kArchiveHeaderBodySize)) {
        Report(console, "Header is corrupt.  ");
        result.outcome = SfxOutcome::HeaderCorrupt;
        return result;
    }
    const ArchiveHeader archiveHeader = ParseArchiveHeader(header);
    const ArchiveHeaderBody& body = archiveHeader.body;
    if (!IsValidArchiveHeaderBody(body)) {
        Report(console, "Header is corrupt.  ");
        result.outcome = SfxOutcome::HeaderCorrupt;
        return result;
    }
    work.cipher.kind = static_cast<CipherKind>(archiveHeader.Version);

    if (!CheckPassword(console, body)) {
        Report(console, "Password is incorrect.  ");
        result.outcome = SfxOutcome::WrongPassword;
        return result;
    }

    Crc32BuildTable();
    // Opened once: a directory swapped for a link during the run cannot redirect the files.
    TargetDirectory here;
    (void)here.Open("");
    bool overwriteAll = false;
    SfxArchive source = archive;
    const ByteSource headerSource{&source, SourceRead};
    const bool encrypted = body.HeadersEncrypted == 1;
    // Every entry starts where the one before it ends, which its `NextEntry` must say.
    std::uint64_t entryStart = archiveOffset + kArchiveHeaderSize;
    for (std::uint32_t index = 0; index < body.EntryCount; ++index) {
        EntryHeader entry;
        if (!archive.seek(archive.context, entryStart)) {
            SfxWrite(console, "Corrupted local header");
            SfxEndLine(console);
            break;
        }
        const EntryReadResult read = ReadEntryHeader(headerSource, encrypted, work.cipher, entry);
        if (read.status != EntryReadStatus::Ok ||
            !IsBinaryNextEntry(entry, entryStart, encrypted, read.headerLength)) {
            SfxWrite(console, "Corrupted local header");
            SfxEndLine(console);
            break;
        }
        entryStart = entry.NextEntry;

        if (entry.Method > 1) {
            // Not decrypted: no file is made or replaced, and it is not counted.
            SfxWrite(console, "Unknown compression method for ");
            SfxWriteShownName(console, entry.Name);
            SfxEndLine(console);
            continue;
        }

        FileStat old;
        const bool exists = here.isOpen() && here.StatName(entry.Name, old) == 0;
        if (exists && CheckTargetStat(old) == kNotRegularError) {
            SfxWrite(console, "Cannot replace ");
            SfxWrite(console, entry.Name);
            SfxWrite(console, ": it is not a regular file.");
            SfxEndLine(console);
            if (!archive.seek(archive.context, entry.NextEntry)) {
                break;
            }
            continue;
        }
        if (!overwriteAll && exists) {
            const Answer answer = AskOverwrite(console, entry.Name);
            if (answer == Answer::Cancel) {
                break;
            }
            if (answer == Answer::No) {
                continue;
            }
            overwriteAll = answer == Answer::All;
        }
        if (exists && old.isRegular() && old.links > 1) {
            SfxWrite(console, entry.Name);
            SfxWrite(console, " has other hard links. They keep the old contents.");
            SfxEndLine(console);
        }

        std::uint8_t dataIv[kIvSize] = {};
        ReadExactly(archive, dataIv, kIvSize);
        ArchiveCipherStart(work.cipher, dataIv);

        SfxWriteShownName(console, entry.Name);
        SfxWrite(console, " ");
        ExtractedFile file;
        if (file.Create(here, entry.Name) != 0) {
            SfxWrite(console, ": Error creating file");
            SfxEndLine(console);
            break;
        }
        EntryRun run{&console,        &archive, &file, entry.StoredSize, kCrc32Start, false,
                     entry.PlainSize, false,    0};
        const bool copied = CopyData(run, entry.Method);
        if (copied) {
            SfxEndLine(console);
            file.SetStamp(entry.FileStamp);
        }
        // A damaged entry never replaces a good file: it is kept beside it.
        const bool damaged = run.shortRead || run.oversize || ~run.crc != entry.Crc;
        char kept[256] = {};
        if (!copied ||
            (damaged && exists ? file.CommitBeside(kept, sizeof kept) : file.Commit()) != 0) {
            file.Discard();
            SfxWrite(console, "Write error, disk may be full.  ");
            SfxWrite(console, kPressAnyKey);
            SfxEndLine(console);
            WaitForKey(console);
            result.outcome = SfxOutcome::WriteError;
            return result;
        }
        if (run.shortRead) {
            // An incomplete download: said so, not counted, and nothing more to read.
            SfxWrite(console, "Unexpected end of file reached.");
            SfxEndLine(console);
            SfxWrite(console, entry.Name);
            SfxWrite(console, " is incomplete.");
            SfxEndLine(console);
            ReportKept(console, kept);
            result.outcome = SfxOutcome::ShortArchive;
            break;
        }
        if (run.oversize) {
            SfxWrite(console, entry.Name);
            SfxWrite(console, " holds more data than its size; the rest is not written.");
            SfxEndLine(console);
            ReportKept(console, kept);
            // The data area was not read to its end: the next header is where the entry says.
            if (!archive.seek(archive.context, entry.NextEntry)) {
                break;
            }
        }
        ++result.extracted;
        if (~run.crc != entry.Crc) {
            SfxWrite(console, "CRC-32 failure for ");
            SfxWriteShownName(console, entry.Name);
            SfxEndLine(console);
            ReportKept(console, kept);
        }
    }

    SfxWriteDecimal(console, result.extracted);
    SfxWrite(console, " file(s) decrypted.  ");
    SfxWrite(console, kPressAnyKey);
    WaitForKey(console);
    return result;
}

}  // namespace tarnel
