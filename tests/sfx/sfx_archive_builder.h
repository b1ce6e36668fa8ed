// Test helper: binary archives as the encrypt job writes them (same layout code and
// primitives), with fixed randomness, so that the stub's tests and its fuzz seeds can make any
// archive without the encrypt job, and damage it at known places.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/binary_layout.h"

namespace tarnel::testing_support {

struct SfxTestEntry {
    std::string name;  // stored as given (the writer folds to upper case; tests choose)
    std::string content;
    std::uint32_t fileStamp = 0;
    bool compress = false;  // LZSS unless the compressed stream would be longer
};

struct SfxTestArchive {
    CipherKind cipher = CipherKind::Pc1;
    bool headersEncrypted = false;
    bool caseSensitive = false;
    std::string password = "secret";
    std::uint64_t archiveOffset = 0;  // where the archive starts in its file (the stub length)
    std::uint32_t seed = 1;           // IVs, salt and padding
    // EntryCount as stored; by default the number of entries.
    int entryCountOverride = -1;
};

// Where each entry lies in the archive bytes (offsets from the archive's first byte).
struct SfxEntryPlace {
    std::size_t start = 0;    // HeaderIv or HeaderLength
    std::size_t header = 0;   // first byte of the L header bytes
    std::size_t data = 0;     // first byte of the data area (after DataIv)
    std::size_t end = 0;      // first byte after the data area
    std::uint8_t method = 0;  // as written
    std::uint32_t storedSize = 0;
};

struct SfxBuiltArchive {
    std::string bytes;
    std::vector<SfxEntryPlace> places;
};

SfxBuiltArchive BuildSfxArchive(const SfxTestArchive& archive,
                                const std::vector<SfxTestEntry>& entries);

// The DOS packed form of a local date and time.
std::uint32_t PackDosStamp(int year, int month, int day, int hour, int minute, int second);

}  // namespace tarnel::testing_support
