// Fuzz target: the binary archive reader. Walks an archive the way Open and Decrypt do (archive
// header, password check with the fixed test password, entry headers through ReadEntryHeader,
// data areas chunk by chunk, NextEntry as the next position once it is where the entry ends)
// and checks that every header it accepts serialises and parses back to itself. Never crashes,
// never allocates per input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "crypto/crc32.h"
#include "format/binary_layout.h"
#include "format_fuzz_walk.h"

namespace {

using namespace tarnel;

struct Memory {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
    static std::size_t Read(void* context, std::uint8_t* buffer, std::size_t count) {
        auto* m = static_cast<Memory*>(context);
        const std::size_t left = m->at < m->size ? m->size - m->at : 0;
        const std::size_t n = count < left ? count : left;
        if (n > 0) {
            std::memcpy(buffer, m->data + m->at, n);
        }
        m->at += n;
        return n;
    }
};

void CheckRoundTrip(const EntryHeader& header) {
    std::uint8_t bytes[kMaxHeaderLength];
    const std::uint16_t length = SerializeEntryHeader(header, bytes);
    EntryHeader again;
    if (ParseEntryHeader(bytes, length, again) != HeaderStatus::Ok ||
        again.nameLength != header.nameLength ||
        std::memcmp(again.Name, header.Name, header.nameLength) != 0 ||
        again.NextEntry != header.NextEntry || again.StoredSize != header.StoredSize ||
        again.PlainSize != header.PlainSize || again.Crc != header.Crc) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kArchiveHeaderSize) {
        return 0;
    }
    const ArchiveHeader archive = ParseArchiveHeader(data);
    if (!IsArchiveMagic(archive.Magic) || !IsCipherVersion(archive.Version)) {
        return 0;
    }
    if (!IsValidArchiveHeaderBody(archive.body)) {
        return 0;
    }
    static ArchiveCipher cipher;
    const bool password = KeyWithFuzzPassword(archive.body, archive.Version, cipher);
    const bool encrypted = archive.body.HeadersEncrypted != 0;
    if (encrypted && !password) {
        return 0;
    }
    Memory memory{data, size, kArchiveHeaderSize};
    const ByteSource source{&memory, &Memory::Read};
    static std::uint8_t block[kDataBlockSize];
    const unsigned entries = archive.body.EntryCount < 1000 ? archive.body.EntryCount : 1000;
    for (unsigned i = 0; i < entries; ++i) {
        EntryHeader header;
        const std::size_t entryStart = memory.at;
        const EntryReadResult r = ReadEntryHeader(source, encrypted, cipher, header);
        if (r.status != EntryReadStatus::Ok ||
            !IsBinaryNextEntry(header, entryStart, encrypted, r.headerLength)) {
            break;
        }
        // The one rule for NextEntry sends every reader forward, past the entry.
        if (header.NextEntry <= entryStart) {
            std::abort();
        }
        CheckRoundTrip(header);
        if (password) {
            std::uint8_t dataIv[kIvSize];
            if (Memory::Read(&memory, dataIv, kIvSize) != kIvSize) {
                break;
            }
            ArchiveCipherStart(cipher, dataIv);
            std::uint32_t remaining = header.StoredSize;
            std::uint32_t crc = kCrc32Start;
            while (remaining > 0) {
                const std::uint32_t k = ChunkSize(remaining);
                const std::uint32_t n = PaddedSize(k);
                if (Memory::Read(&memory, block, n) != n) {
                    break;
                }
                ArchiveDecrypt(cipher, block, n);
                crc = Crc32Update(crc, block, k);
                remaining -= k;
            }
            (void)crc;
        }
        memory.at = header.NextEntry;
    }
    return 0;
}
