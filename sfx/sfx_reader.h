// The stub's reader: everything the self-extracting program does after its banner, over an
// archive source and a console, so that the program, the tests and the fuzz target run the same
// code.
//
// SfxExtract reads the `ArchiveHeader` at archiveOffset, asks for the password, checks it
// against `CheckValue`, and extracts every entry into the current directory: overwrite question
// for existing names (Yes/No/All/Cancel), one "." per chunk read, the file's date from
// `FileStamp`, a warning when the CRC-32 differs, and the summary line. Its texts are the
// system's own.
//
// Promises:
// - Every entry header passes the archive name rules (format/archive_names.h) before its name
//   is printed or used, and its `NextEntry` must be exactly where the entry ends; a header that
//   fails them, or that the archive ends inside, is a "Corrupted local header". A
//   `HeadersEncrypted` other than 0 or 1 is "Header is corrupt.". Every entry is read from
//   where the one before it ended, whatever its data did. An entry of a `Method` other than 0
//   and 1 is reported ("Unknown compression method for " + name), makes no file and is not
//   counted. Every name is shown through SfxWriteShownName. Names are reduced to their last
//   component, so files land only in the current directory, and an existing file is replaced only
//   by a complete new one (sfx/extracted_file.h).
// - An entry's data ends where its `StoredSize` or the archive ends, whichever comes first, so
//   no input makes the reader write more than the archive can decompress to.
// - The password, key text and digest are cleared with SecureZero once the keys are set up,
//   the keys and the buffers when the run ends.
// - The end of the key input answers as the safest key: Enter at the password, Cancel at an
//   overwrite question, any key at "Press any key ... ".
// - Not reentrant: the work area (buffers, decompressor, cipher) is static storage.
// Needs: crypto/, format/binary_layout.h, platform/file.h. No heap, no exceptions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file.h"
#include "sfx/sfx_console.h"

namespace tarnel {

struct SfxArchive {
    void* context = nullptr;
    // Reads up to count bytes; fewer only at the end of the archive or on an error.
    std::size_t (*read)(void* context, std::uint8_t* buffer, std::size_t count) = nullptr;
    // Positions at an absolute offset; false when that cannot be done.
    bool (*seek)(void* context, std::uint64_t offset) = nullptr;
};

// An archive over an open file (the program's own file).
SfxArchive SfxFileArchive(FileHandle& file) noexcept;

enum class SfxOutcome {
    Finished,       // the summary line was written
    HeaderCorrupt,  // wrong magic or version
    WrongPassword,
    WriteError,  // "Write error, disk may be full.": no summary
    // The archive ended inside an entry (an incomplete download): reported, the old file kept,
    // the summary line written.
    ShortArchive,
};

struct SfxResult {
    SfxOutcome outcome = SfxOutcome::Finished;
    std::uint32_t extracted = 0;  // files written
};

// "Tarnel 2.0 self-extracting file" and an empty line.
void SfxWriteBanner(const SfxConsole& console) noexcept;
// The program's own file cannot be opened: the message, "Press any key ... ", a key.
void SfxReportOpenFailure(const SfxConsole& console, const char* path) noexcept;

SfxResult SfxExtract(const SfxConsole& console, const SfxArchive& archive,
                     std::uint64_t archiveOffset) noexcept;

}  // namespace tarnel
