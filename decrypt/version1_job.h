// The version 1.0 jobs, read only: listing a version 1.0 archive on the Decrypt page and
// decrypting its selected entries (the layouts are in format/version1_layout.h). Both forms are
// Blowfish in ECB mode keyed by the SHA-0 digest of the password in upper case: one key word
// (H0) for kind 1, five (H0 .. H4) for kind 2. Each entry carries only an 8-bit sum of its
// decrypted bytes, padding included, which is also how a wrong password shows.
//
// Promises:
// - The listers fill `DecryptListBox`, its labels and buttons and the entry table through the
//   host and return the number of entries listed. Every failure is one error box and a count
//   of 0: a header that cannot be read whole, a header that does not parse (a name that is
//   empty, ".", "..", or holds a byte below 0x20 or 0x7F once reduced to its last "/" or "\"
//   component; a next-entry offset that does not lead past the entry's own data; a header line
//   that is not hexadecimal where it must be), entry data that the file does not hold, a split
//   file that is missing or has no "Begin TRN" line. No input makes them loop: every step reads
//   forward; every loop over lines pumps the host's events now and then and stops at
//   `abortFlag` (a cancelled listing lists nothing and shows no message). More entries than the
//   table holds: the table's worth is listed after a warning.
// - Split files are looked for beside the first one: its directory and its name up to the first
//   ".", then ".T" and two digits (".t" when only that spelling exists); at most 99.
// - The decryptors extract the selected entries into the given directory under their reduced
//   names, so nothing lands elsewhere. Each file is written to a temporary file beside its
//   target and renamed over it only when its checksum matched: a wrong password, Cancel, a
//   reading error or a crash leaves an old file as it was, and a symbolic link is replaced,
//   never written through. A valid stamp becomes the file's modification and access time.
// - Every word the user sees is the system's own text through the host. An input/output failure
//   that no rule names throws IoError from a lister (its caller reports it) and ends a
//   decryptor with one error box.
// - The password, the digest and the key tables are wiped before a decryptor returns.
// Needs: a Host and its Session (`abortFlag`), platform/file.h, crypto/ (digest, Blowfish).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "decrypt/decrypt_job.h"
#include "decrypt/decrypt_state.h"
#include "format/armour_reader.h"
#include "format/version1_layout.h"
#include "host/host.h"
#include "platform/file.h"

namespace tarnel {

// What the decrypt side holds for a version 1.0 source. The three tables have one length, the
// most entries that can be listed.
struct Version1Archive {
    std::string path;  // `sourcePath`: the binary archive, or the ASCII text (its first split file)
    std::string name;  // `sourceName`, for messages and captions
    // Entry i: binary, the offset of its header; ASCII, the byte offset of its header line in
    // its split file (so that a decryptor goes straight there, however long the entries
    // before it).
    std::span<std::uint64_t> EntryPositions;
    // Entry i (ASCII): the split file that holds its header line, 1 for the first.
    std::span<std::uint8_t> EntrySplitFiles;
    // Entry i: its size in bytes, for the meters' totals.
    std::span<std::uint32_t> EntrySizes;
};

// The tables of a DecryptState as a Version1Archive.
Version1Archive Version1ArchiveOf(DecryptState& state);

// `ListVersion1Binary`: kind 1 or 2; source is the archive, open (its position does not matter).
std::uint16_t ListVersion1Binary(Host& host, const Version1Archive& archive, File& source,
                                 int kind);
// `ListVersion1Ascii`: kind "01" or "02"; source has just read the "Begin TRN7" line of
// archive.path (FindBeginLine), so its position and line count say where the entries start.
std::uint16_t ListVersion1Ascii(Host& host, const Version1Archive& archive, ArmourReader& source,
                                std::string_view kind);

// `DecryptVersion1Binary`, `DecryptVersion1Ascii`: entries 0 .. count - 1 of a listed archive
// of the given kind (1 or 2), those whose list line is selected, into directory. NotStarted
// when the password dialog is cancelled; the summary "N files decrypted" follows a Cancel
// (Cancelled) and an error that names a file (Failed) as it follows a complete run (Finished);
// a reading or input/output error ends the job Failed without it.
[[nodiscard]] DecryptResult DecryptVersion1Binary(Host& host, const Version1Archive& archive,
                                                  int kind, std::uint16_t count,
                                                  const std::string& directory);
[[nodiscard]] DecryptResult DecryptVersion1Ascii(Host& host, const Version1Archive& archive,
                                                 int kind, std::uint16_t count,
                                                 const std::string& directory);

// `ReportWriteError`: "Error writing to file,\rDisk may be full." and `abortFlag` := true.
void ReportWriteError(Host& host);

}  // namespace tarnel
