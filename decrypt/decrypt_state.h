// DecryptState: what Open leaves for Decrypt on the Decrypt page: the source (kind, path, name,
// form), the archive header body, the entry tables (`EntryPositions`, `EntrySplitFiles` and each
// entry's `PlainSize` and `HeaderLength`, at most 1000 entries) and the decrypt side's own
// cipher state.
//
// Promises: one instance serves the whole run (the window, the command line or a test owns it);
// nothing of it is global. Its Pc1Cipher and BlowfishCipher are used by Open and Decrypt only,
// so an encrypt job or a wipe in between, which key cipher instances of their own, leaves the
// keys that the password check set up intact. The key material is wiped by CloseSource, by a
// failed password check and when the state is destroyed.
// `EntryCount` is the number of entries listed; the list, the tables and it always agree.
// Needs: format/binary_layout.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/binary_layout.h"
#include "host/session.h"
#include "platform/secret_box.h"

namespace tarnel {

inline constexpr std::size_t kMaxEntries = 1000;

// Where the archive comes from: `DecryptSourceCB`.
using SourceKind = DecryptSource;

struct DecryptState {
    DecryptState() = default;
    ~DecryptState() { WipeKeys(); }
    DecryptState(const DecryptState&) = delete;
    DecryptState& operator=(const DecryptState&) = delete;

    SourceKind sourceKind = SourceKind::File;
    std::string sourcePath;  // for a split archive its first split file (".T01")
    std::string sourceName;  // DisplayName(sourcePath), "Editor" or "Clipboard"
    // Where the archive starts in a file source: 0, or for a self-extracting file the length
    // of the stub in front of it. Set by the caller before Open; Open leaves it as it is.
    std::uint32_t archiveOffset = 0;
    std::uint8_t magic[4] = {'x', 'x', 'x', 'x'};
    std::uint8_t Version = 0;
    bool isBinary = false;
    bool isSplit = false;
    bool isVersion1 = false;
    unsigned splitFileNumber = 1;
    ArchiveHeaderBody header;  // as read; header.EntryCount is the archive's own count
    // Listed: Open got as far as the entry list (Decrypt starts only from here).
    bool listed = false;
    std::uint16_t EntryCount = 0;
    bool passwordAccepted = false;

    // Entry i (from 0): where it starts (byte position in its file, 64-bit because an ASCII
    // archive may pass 4 GiB, or the line of `Editor3` for editor and clipboard sources), its
    // split file, its `PlainSize` and (version 2.0) its `HeaderLength` as listed.
    std::array<std::uint64_t, kMaxEntries> EntryPositions{};
    std::array<std::uint8_t, kMaxEntries> EntrySplitFiles{};
    std::array<std::uint32_t, kMaxEntries> EntryPlainSizes{};
    std::array<std::uint16_t, kMaxEntries> EntryHeaderLengths{};
    // The headers of version 2.0 entries as read, one for each listed entry, for listings
    // that show more than the list lines (empty for version 1.0 archives).
    std::vector<EntryHeader> EntryHeaders;

    // The decrypt side's cipher: kind from `Version`, keyed by CheckPassword. Its key schedule
    // lives in locked pages left out of core dumps.
    SecretBox<ArchiveCipher> cipherPages;
    ArchiveCipher& cipher = *cipherPages;

    CipherKind cipherKind() const noexcept { return cipher.kind; }
    void WipeKeys() noexcept;
};

// Where listed entry i's data area starts in its file: behind its `HeaderIv` (when the headers
// are encrypted), `HeaderLength`, header and `DataIv`.
std::uint64_t ListedDataAreaStart(const DecryptState& state, std::size_t i);

}  // namespace tarnel
