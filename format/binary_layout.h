// The byte layout of a version 2.0 archive: the 24-byte `ArchiveHeader` (its last 19 bytes are
// the `ArchiveHeaderBody` that the ASCII form carries), and per entry the optional `HeaderIv`,
// `HeaderLength` L, the L-byte `EntryHeader`, `DataIv` and the data area. Also the password
// check value of both ciphers, the keying of each header and data stream, padding, and where
// `NextEntry` points.
//
// Promises: serialising and parsing are exact inverses for every valid header; all numbers are
// little-endian. An entry header is accepted only when its L is 32 to 280 and a multiple of 8,
// it starts with "TRN", its name length is at most L - 25, and its name, reduced to the part
// after the last "/" or "\", is not empty, ".", ".." and holds no byte below 0x20 nor 0x7F;
// anything else is a corrupted header. No input can make a reader index outside its buffers.
// Needs: crypto/ only. No exceptions, no heap, no std::string: the self-extracting stub links
// this code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/blowfish.h"
#include "crypto/digest.h"
#include "crypto/pc1.h"
#include "format/archive_names.h"

namespace tarnel {

inline constexpr std::size_t kArchiveHeaderSize = 24;
inline constexpr std::size_t kArchiveHeaderBodySize = 19;
inline constexpr std::size_t kIvSize = 8;
inline constexpr std::size_t kHeaderLengthSize = 2;
inline constexpr std::size_t kEntryHeaderFixedSize = 25;  // fields and the name's length byte
inline constexpr std::uint16_t kMinHeaderLength = 32;
inline constexpr std::uint16_t kMaxHeaderLength = 280;
inline constexpr std::size_t kDataBlockSize = 8192;
inline constexpr std::uint8_t kArchiveMagic[4] = {'T', 'R', 'N', 'X'};
inline constexpr std::uint8_t kEntryMagic[3] = {'T', 'R', 'N'};

// The archive's `Version` byte for the two ciphers.
enum class CipherKind : std::uint8_t { Pc1 = 3, Blowfish = 4 };

struct ArchiveHeaderBody {
    std::uint16_t EntryCount = 0;
    std::uint8_t HeadersEncrypted = 0;
    std::uint8_t CaseSensitive = 0;
    std::uint8_t Salt[5] = {};
    std::uint8_t ArchiveIv[8] = {};
    std::uint16_t CheckValue = 0;
};

struct ArchiveHeader {
    std::uint8_t Magic[4] = {'T', 'R', 'N', 'X'};
    std::uint8_t Version = 3;
    ArchiveHeaderBody body;
};

void SerializeArchiveHeaderBody(const ArchiveHeaderBody& body, std::uint8_t out[19]);
ArchiveHeaderBody ParseArchiveHeaderBody(const std::uint8_t in[19]);
void SerializeArchiveHeader(const ArchiveHeader& header, std::uint8_t out[24]);
ArchiveHeader ParseArchiveHeader(const std::uint8_t in[24]);

// `HeadersEncrypted` is 0 or 1; any other value makes the archive header corrupt, for every
// reader alike.
bool IsValidArchiveHeaderBody(const ArchiveHeaderBody& body);

bool IsArchiveMagic(const std::uint8_t magic[4]);
// Versions 3 (PC1) and 4 (Blowfish) are version 2.0 archives.
bool IsCipherVersion(std::uint8_t version);

struct EntryHeader {
    std::uint8_t Method = 0;  // 0 stored, 1 LZSS
    std::uint32_t PlainSize = 0;
    std::uint32_t StoredSize = 0;
    std::uint32_t FileStamp = 0;
    std::uint32_t Crc = 0;
    std::uint32_t NextEntry = 0;
    // The stored name: length byte and bytes, NUL-terminated for convenience.
    std::uint8_t nameLength = 0;
    char Name[256] = {};
};

// L for a name of n bytes: 25 + n rounded up to a multiple of 8 (32 .. 280).
std::uint16_t HeaderLengthForName(std::size_t nameLength);
bool IsValidHeaderLength(std::uint16_t length);

// Writes the L = HeaderLengthForName(nameLength) header bytes, zero padded, and returns L.
// out must hold kMaxHeaderLength bytes.
std::uint16_t SerializeEntryHeader(const EntryHeader& header, std::uint8_t* out);

enum class HeaderStatus {
    Ok,
    BadLength,  // L outside 32 .. 280 or not a multiple of 8
    BadMagic,   // does not start with "TRN"
    BadName,    // name length beyond L - 25, or an unusable name
};

// Parses L header bytes. On Ok, out.Name holds the name reduced to its last path component.
HeaderStatus ParseEntryHeader(const std::uint8_t* bytes, std::uint16_t length, EntryHeader& out);

// Sizes.
inline constexpr std::uint32_t PaddedSize(std::uint32_t n) {
    return (n + 7u) & ~7u;
}
// Bytes read for the next chunk of an entry with `remaining` meaningful bytes left.
inline constexpr std::uint32_t ChunkSize(std::uint32_t remaining) {
    return remaining < kDataBlockSize ? remaining : static_cast<std::uint32_t>(kDataBlockSize);
}
// Bytes from the start of an entry to the first byte after its data area.
std::uint64_t EntrySize(bool headersEncrypted, std::uint16_t headerLength,
                        std::uint32_t storedSize);
// Binary `NextEntry`: entryStart is the entry's offset in the file that holds the archive,
// counted from its first byte (for a self-extracting file, from the stub's first byte; the
// archive header itself lies at the stub's length).
std::uint64_t BinaryNextEntry(std::uint64_t entryStart, bool headersEncrypted,
                              std::uint16_t headerLength, std::uint32_t storedSize);
// Lines of 48 bytes an ASCII entry takes: its header group and its DataIv-and-data group, each
// padded to whole lines. ASCII `NextEntry` is the entry's first line, relative to the "Begin"
// line, plus this.
std::uint32_t ArmourEntryLines(bool headersEncrypted, std::uint16_t headerLength,
                               std::uint32_t storedSize);

// `NextEntry` must be exactly where the entry ends, for every reader alike, so that no reader
// can be sent back or sideways: binary, entryStart counted as for BinaryNextEntry; ASCII,
// entryLine is the entry's first line counted from the "Begin" line (the line after it is 1).
bool IsBinaryNextEntry(const EntryHeader& header, std::uint64_t entryStart, bool headersEncrypted,
                       std::uint16_t headerLength);
bool IsArmourNextEntry(const EntryHeader& header, std::uint64_t entryLine, bool headersEncrypted,
                       std::uint16_t headerLength);

// ---------------------------------------------------------------------------------------------
// The ciphers as an archive uses them.

struct ArchiveCipher {
    CipherKind kind = CipherKind::Pc1;
    Pc1Cipher pc1;
    BlowfishCipher blowfish;
};

// Keys the secret half from the digest (PC1: key bytes 5-9; Blowfish: set-up with H0 .. H4).
void ArchiveCipherSetKey(ArchiveCipher& cipher, const PasswordDigest& digest);
// The `CheckValue` for archiveIv; needs ArchiveCipherSetKey first.
std::uint16_t ArchiveCheckValue(ArchiveCipher& cipher, const std::uint8_t archiveIv[8]);
// Starts the stream of one header or one data area: PC1 re-keyed with iv bytes 0-4, Blowfish
// chain := iv.
void ArchiveCipherStart(ArchiveCipher& cipher, const std::uint8_t iv[8]);
// Continue the stream; count a multiple of 8 (Blowfish leaves a remainder untouched).
void ArchiveEncrypt(ArchiveCipher& cipher, std::uint8_t* buffer, std::size_t count);
void ArchiveDecrypt(ArchiveCipher& cipher, std::uint8_t* buffer, std::size_t count);

// ---------------------------------------------------------------------------------------------
// Reading one entry header from any byte source (binary file, ASCII reader, the stub's file).

struct ByteSource {
    void* context = nullptr;
    // Reads up to count bytes into buffer and returns how many it delivered.
    std::size_t (*read)(void* context, std::uint8_t* buffer, std::size_t count) = nullptr;
};

enum class EntryReadStatus {
    Ok,
    ShortRead,  // the source ended (or failed) inside the header
    Corrupted,  // any HeaderStatus but Ok; see `detail`
};

struct EntryReadResult {
    EntryReadStatus status = EntryReadStatus::Ok;
    HeaderStatus detail = HeaderStatus::Ok;
    std::uint16_t headerLength = 0;  // L as stored (for "hlength=")
    std::uint8_t headerIv[8] = {};
};

// Reads `HeaderIv` (when headersEncrypted), `HeaderLength` and the L header bytes (decrypted
// with cipher when encrypted), and parses them into out. An L that is not valid is reported
// before any header byte is read, so a source never has to deliver more than 280 bytes here.
EntryReadResult ReadEntryHeader(const ByteSource& source, bool headersEncrypted,
                                ArchiveCipher& cipher, EntryHeader& out);

// Little-endian helpers.
inline std::uint16_t LoadLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t LoadLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void StoreLe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void StoreLe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace tarnel
