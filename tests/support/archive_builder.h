// Archives for the reader tests and the decrypt fuzz corpus, built straight from the binary
// layout and the armour writer, bypassing the encrypt job: so that a test can also make what the
// encrypt job never writes (names with directories, unknown methods, wrong CRCs or sizes, bad
// header lengths, more than 1000 entries).
//
// Salts and IVs come from OsRandomBytes and padding from RandomByte: with a fixed source
// (SetOsRandomSourceForTesting, RandomSeed) every archive is the same byte for byte.
// Needs: tarnel_format; no GoogleTest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/binary_layout.h"
#include "support/test_data.h"

namespace tarnel::testing_support {

// 15 March 1996, 10:05:00.
inline constexpr std::uint32_t kStamp19960315 =
    (16u << 25) | (3u << 21) | (15u << 16) | (10u << 11) | (5u << 5);

struct EntrySpec {
    std::string name = {};  // stored as given (the encrypt job stores it folded to upper case)
    std::string content = {};
    bool compress = false;  // LZSS; kept even when it does not make the entry smaller
    std::uint32_t stamp = kStamp19960315;
    // What the encrypt job never writes.
    std::optional<std::uint8_t> method = {};  // the stored Method; the data as compress says
    std::optional<std::uint32_t> crc = {};
    std::optional<std::uint32_t> plainSize = {};
    std::optional<std::uint16_t> headerLength = {};  // the stored L; the header keeps its own size
    std::optional<std::uint8_t> nameLength = {};     // the stored length byte of Name
    bool badMagic = false;                           // "TRM" instead of "TRN"
    std::int32_t nextEntryShift = 0;                 // added to the right NextEntry
    // The stored StoredSize (NextEntry follows it); the data as compress says.
    std::optional<std::uint32_t> storedSize = {};
};

struct ArchiveSpec {
    CipherKind cipher = CipherKind::Pc1;
    bool headersEncrypted = false;
    bool caseSensitive = true;
    std::string password = "correct horse";
    std::vector<EntrySpec> entries = {};
    std::optional<std::uint16_t> entryCount = {};  // the stored EntryCount
    std::optional<std::uint8_t> version = {};      // the stored Version (binary) or tag digits
    std::optional<std::uint8_t> headersEncryptedField = {};  // the stored HeadersEncrypted
};

// The bytes of a binary archive.
std::string BuildBinaryArchive(const ArchiveSpec& spec);
// The lines of an ASCII archive: "Save this file as " + saveName, "", the Begin line, the data
// lines, "End TRN".
std::vector<std::string> BuildAsciiArchive(const ArchiveSpec& spec,
                                           std::string_view saveName = "ARCHIVE.ASC");
// The ASCII data lines of bytes (a multiple of 48), 64 characters each.
std::vector<std::string> ArmourDataLines(const std::vector<std::uint8_t>& bytes);

// Split files of an ASCII archive's lines, linesPerFile data lines each, as the split job lays
// them out; baseName is the name without its extension ("LETTERS" gives LETTERS.T01 ...).
std::vector<std::vector<std::string>> SplitArchive(const std::vector<std::string>& lines,
                                                   std::string_view baseName,
                                                   std::size_t linesPerFile);

// LZSS over bytes, and back.
std::string Compress(std::string_view plain);

}  // namespace tarnel::testing_support
