#include "format/binary_layout.h"

#include <cstring>

#include "format/archive_names.h"

namespace tarnel {

void SerializeArchiveHeaderBody(const ArchiveHeaderBody& body, std::uint8_t out[19]) {
    StoreLe16(out, body.EntryCount);
    out[2] = body.HeadersEncrypted;
    out[3] = body.CaseSensitive;
    std::memcpy(out + 4, body.Salt, 5);
    std::memcpy(out + 9, body.ArchiveIv, 8);
    StoreLe16(out + 17, body.CheckValue);
}

ArchiveHeaderBody ParseArchiveHeaderBody(const std::uint8_t in[19]) {
    ArchiveHeaderBody body;
    body.EntryCount = LoadLe16(in);
    body.HeadersEncrypted = in[2];
    body.CaseSensitive = in[3];
    std::memcpy(body.Salt, in + 4, 5);
    std::memcpy(body.ArchiveIv, in + 9, 8);
    body.CheckValue = LoadLe16(in + 17);
    return body;
}

void SerializeArchiveHeader(const ArchiveHeader& header, std::uint8_t out[24]) {
    std::memcpy(out, header.Magic, 4);
    out[4] = header.Version;
    SerializeArchiveHeaderBody(header.body, out + 5);
}

ArchiveHeader ParseArchiveHeader(const std::uint8_t in[24]) {
    ArchiveHeader header;
    std::memcpy(header.Magic, in, 4);
    header.Version = in[4];
    header.body = ParseArchiveHeaderBody(in + 5);
    return header;
}

bool IsValidArchiveHeaderBody(const ArchiveHeaderBody& body) {
    return body.HeadersEncrypted <= 1;
}

bool IsArchiveMagic(const std::uint8_t magic[4]) {
    return std::memcmp(magic, kArchiveMagic, 4) == 0;
}

bool IsCipherVersion(std::uint8_t version) {
    return version == static_cast<std::uint8_t>(CipherKind::Pc1) ||
           version == static_cast<std::uint8_t>(CipherKind::Blowfish);
}

std::uint16_t HeaderLengthForName(std::size_t nameLength) {
    if (nameLength > 255) {
        nameLength = 255;
    }
    return static_cast<std::uint16_t>((kEntryHeaderFixedSize + nameLength + 7) & ~std::size_t{7});
}

bool IsValidHeaderLength(std::uint16_t length) {
    return length >= kMinHeaderLength && length <= kMaxHeaderLength && length % 8 == 0;
}

std::uint16_t SerializeEntryHeader(const EntryHeader& header, std::uint8_t* out) {
    const std::uint16_t length = HeaderLengthForName(header.nameLength);
    std::memset(out, 0, length);
    std::memcpy(out, kEntryMagic, 3);
    out[3] = header.Method;
    StoreLe32(out + 4, header.PlainSize);
    StoreLe32(out + 8, header.StoredSize);
    StoreLe32(out + 12, header.FileStamp);
    StoreLe32(out + 16, header.Crc);
    StoreLe32(out + 20, header.NextEntry);
    out[24] = header.nameLength;
    std::memcpy(out + 25, header.Name, header.nameLength);
    return length;
}

HeaderStatus ParseEntryHeader(const std::uint8_t* bytes, std::uint16_t length, EntryHeader& out) {
    if (!IsValidHeaderLength(length)) {
        return HeaderStatus::BadLength;
    }
    if (std::memcmp(bytes, kEntryMagic, 3) != 0) {
        return HeaderStatus::BadMagic;
    }
    out.Method = bytes[3];
    out.PlainSize = LoadLe32(bytes + 4);
    out.StoredSize = LoadLe32(bytes + 8);
    out.FileStamp = LoadLe32(bytes + 12);
    out.Crc = LoadLe32(bytes + 16);
    out.NextEntry = LoadLe32(bytes + 20);
    std::size_t nameLength = bytes[24];
    if (nameLength > length - kEntryHeaderFixedSize) {
        return HeaderStatus::BadName;
    }
    std::memcpy(out.Name, bytes + 25, nameLength);
    const bool usable = ReduceArchiveName(out.Name, nameLength);
    out.nameLength = static_cast<std::uint8_t>(nameLength);
    out.Name[nameLength] = '\0';
    return usable ? HeaderStatus::Ok : HeaderStatus::BadName;
}

std::uint64_t EntrySize(bool headersEncrypted, std::uint16_t headerLength,
                        std::uint32_t storedSize) {
    return (headersEncrypted ? kIvSize : 0) + kHeaderLengthSize + headerLength + kIvSize +
           std::uint64_t{PaddedSize(storedSize)};
}

std::uint64_t BinaryNextEntry(std::uint64_t entryStart, bool headersEncrypted,
                              std::uint16_t headerLength, std::uint32_t storedSize) {
    return entryStart + EntrySize(headersEncrypted, headerLength, storedSize);
}

std::uint32_t ArmourEntryLines(bool headersEncrypted, std::uint16_t headerLength,
                               std::uint32_t storedSize) {
    const std::uint64_t headerGroup =
        (headersEncrypted ? kIvSize : 0) + kHeaderLengthSize + headerLength;
    const std::uint64_t dataGroup = kIvSize + std::uint64_t{PaddedSize(storedSize)};
    return static_cast<std::uint32_t>((headerGroup + 47) / 48 + (dataGroup + 47) / 48);
}

bool IsBinaryNextEntry(const EntryHeader& header, std::uint64_t entryStart, bool headersEncrypted,
                       std::uint16_t headerLength) {
    return header.NextEntry ==
           BinaryNextEntry(entryStart, headersEncrypted, headerLength, header.StoredSize);
}

bool IsArmourNextEntry(const EntryHeader& header, std::uint64_t entryLine, bool headersEncrypted,
                       std::uint16_t headerLength) {
    return header.NextEntry ==
           entryLine + ArmourEntryLines(headersEncrypted, headerLength, header.StoredSize);
}

// ---------------------------------------------------------------------------------------------

void ArchiveCipherSetKey(ArchiveCipher& cipher, const PasswordDigest& digest) {
    if (cipher.kind == CipherKind::Pc1) {
        Pc1SetSecret(cipher.pc1, digest.DigestBytes);
    } else {
        for (int i = 0; i < 5; ++i) {
            cipher.blowfish.K[i] = digest.words[i];
        }
        BlowfishSetup(cipher.blowfish, 5);
    }
}

std::uint16_t ArchiveCheckValue(ArchiveCipher& cipher, const std::uint8_t archiveIv[8]) {
    if (cipher.kind == CipherKind::Pc1) {
        return Pc1CheckValue(cipher.pc1, archiveIv);
    }
    return BlowfishCheckValue(cipher.blowfish, archiveIv);
}

void ArchiveCipherStart(ArchiveCipher& cipher, const std::uint8_t iv[8]) {
    if (cipher.kind == CipherKind::Pc1) {
        Pc1Rekey(cipher.pc1, iv);
    } else {
        BlowfishSetChain(cipher.blowfish, iv);
    }
}

void ArchiveEncrypt(ArchiveCipher& cipher, std::uint8_t* buffer, std::size_t count) {
    if (cipher.kind == CipherKind::Pc1) {
        Pc1Xor(cipher.pc1, buffer, count);
    } else {
        BlowfishCbcEncrypt(cipher.blowfish, count, buffer);
    }
}

void ArchiveDecrypt(ArchiveCipher& cipher, std::uint8_t* buffer, std::size_t count) {
    if (cipher.kind == CipherKind::Pc1) {
        Pc1Xor(cipher.pc1, buffer, count);
    } else {
        BlowfishDecrypt(cipher.blowfish, true, count, buffer);
    }
}

// ---------------------------------------------------------------------------------------------

namespace {

bool ReadExactly(const ByteSource& source, std::uint8_t* buffer, std::size_t count) {
    return source.read(source.context, buffer, count) == count;
}

}  // namespace

EntryReadResult ReadEntryHeader(const ByteSource& source, bool headersEncrypted,
                                ArchiveCipher& cipher, EntryHeader& out) {
    EntryReadResult result;
    if (headersEncrypted && !ReadExactly(source, result.headerIv, kIvSize)) {
        result.status = EntryReadStatus::ShortRead;
        return result;
    }
    std::uint8_t lengthBytes[2];
    if (!ReadExactly(source, lengthBytes, sizeof lengthBytes)) {
        result.status = EntryReadStatus::ShortRead;
        return result;
    }
    result.headerLength = LoadLe16(lengthBytes);
    if (!IsValidHeaderLength(result.headerLength)) {
        result.status = EntryReadStatus::Corrupted;
        result.detail = HeaderStatus::BadLength;
        return result;
    }
    std::uint8_t bytes[kMaxHeaderLength];
    if (!ReadExactly(source, bytes, result.headerLength)) {
        result.status = EntryReadStatus::ShortRead;
        return result;
    }
    if (headersEncrypted) {
        ArchiveCipherStart(cipher, result.headerIv);
        ArchiveDecrypt(cipher, bytes, result.headerLength);
    }
    result.detail = ParseEntryHeader(bytes, result.headerLength, out);
    if (result.detail != HeaderStatus::Ok) {
        result.status = EntryReadStatus::Corrupted;
    }
    return result;
}

}  // namespace tarnel
