// ArchiveProbe: reads back what the encrypt job wrote, independently of the decrypt job: the
// layout through format/'s header code, the armour through its line decoder, and the content
// through the crypto primitives (digest, both ciphers, LZSS, CRC-32). It records every field and
// position so that tests can check the layout, not only the round trip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "format/binary_layout.h"

namespace tarnel::testing_support {

struct ProbedEntry {
    EntryHeader header;  // the final header, decrypted when encrypted
    std::uint16_t headerLength = 0;
    std::uint8_t headerIv[8] = {};
    std::uint8_t dataIv[8] = {};
    // Binary: byte offsets in the file (a stub included); armour: data lines counted from the
    // "Begin" line, as `NextEntry` counts them.
    std::uint64_t start = 0;
    std::uint64_t dataStart = 0;  // where `DataIv` begins
    std::uint64_t end = 0;        // first byte (line) after the data area
    std::string content;          // decrypted, decompressed
    bool crcOk = false;
};

struct ProbedArchive {
    std::string error;  // empty when everything read
    ArchiveHeader header;
    bool checkValueOk = false;
    std::vector<ProbedEntry> entries;
    // Binary: bytes after the last entry that was read; armour: lines.
    std::uint64_t end = 0;
    // Armour only.
    std::vector<std::string> lines;  // the whole text, without line ends
    std::uint32_t dataLines = 0;
    bool endLine = false;  // the data lines are followed by "End TRN" and nothing else

    bool ok() const { return error.empty(); }
};

// bytes: a whole binary or self-extracting file; the archive starts at archiveOffset.
ProbedArchive ProbeBinary(const std::string& bytes, std::size_t archiveOffset,
                          std::string_view password);
// lines: the whole armoured text (with its "Save this file as" note).
ProbedArchive ProbeArmour(const std::vector<std::string>& lines, std::string_view password);

// The text split at CR LF; ok is false when any line ends otherwise.
std::vector<std::string> SplitCrLf(const std::string& text, bool* ok = nullptr);

// LZSS-compressed size of data, with the codec the job uses.
std::size_t CompressedSize(const std::string& data);

}  // namespace tarnel::testing_support
