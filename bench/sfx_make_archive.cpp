// sfx_make_archive STUB OUT MIB CIPHER METHOD PASSWORD: writes the self-extracting file OUT, the
// stub STUB followed by a binary archive of one entry "BENCH.TXT" of MIB MiB of generated text,
// with CIPHER "pc1" or "blowfish" and METHOD "stored" or "lzss", headers in clear, the password
// case sensitive. Streams in 8192-byte blocks like the encrypt job (preliminary header, data,
// final header), so it needs no memory to speak of. Built and run by bench/sfx_compare.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "crypto/crc32.h"
#include "crypto/digest.h"
#include "crypto/lzss.h"
#include "format/binary_layout.h"

namespace {

using namespace tarnel;

struct Job {
    std::FILE* out = nullptr;
    ArchiveCipher* cipher = nullptr;
    std::uint64_t plainLeft = 0;
    std::uint32_t crc = kCrc32Start;
    std::uint64_t stored = 0;
    std::mt19937 text{20240601u};
    std::mt19937 padding{7u};
    std::uint8_t block[kDataBlockSize + 8] = {};
};

// Words and numbers: compressible about as well as ordinary prose.
std::size_t NextText(Job& job, std::uint8_t* buffer) {
    static const char* const kWords[] = {"the",  "archive", "stub", "of", "password", "and",
                                         "file", "block",   "is",   "a",  "to",       "entry"};
    const std::size_t want =
        job.plainLeft < kDataBlockSize ? static_cast<std::size_t>(job.plainLeft) : kDataBlockSize;
    std::size_t n = 0;
    while (n < want) {
        char word[32];
        const int length = std::snprintf(word, sizeof word, "%s %u%s", kWords[job.text() % 12],
                                         static_cast<unsigned>(job.text() % 1000),
                                         job.text() % 9 == 0 ? "\r\n" : " ");
        for (int i = 0; i < length && n < want; ++i) {
            buffer[n++] = static_cast<std::uint8_t>(word[i]);
        }
    }
    job.plainLeft -= n;
    job.crc = Crc32Update(job.crc, buffer, n);
    return n;
}

bool WriteEncrypted(Job& job, const std::uint8_t* data, std::size_t count) {
    std::memcpy(job.block, data, count);
    std::size_t padded = count;
    while (padded % 8 != 0) {
        job.block[padded++] = static_cast<std::uint8_t>(job.padding());
    }
    ArchiveEncrypt(*job.cipher, job.block, padded);
    job.stored += count;
    return std::fwrite(job.block, 1, padded, job.out) == padded;
}

int Refill(void* context, std::uint8_t* buffer) {
    return static_cast<int>(NextText(*static_cast<Job*>(context), buffer));
}

bool Flush(void* context, const std::uint8_t* data, std::size_t count) {
    return WriteEncrypted(*static_cast<Job*>(context), data, count);
}

int Fail(const char* what) {
    std::fprintf(stderr, "sfx_make_archive: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s STUB OUT MIB pc1|blowfish stored|lzss PASSWORD\n", argv[0]);
        return 2;
    }
    const std::string cipherName = argv[4];
    const bool compress = std::string(argv[5]) == "lzss";
    const std::string password = argv[6];

    std::FILE* stub = std::fopen(argv[1], "rb");
    Job job;
    job.out = std::fopen(argv[2], "wb");
    if (stub == nullptr || job.out == nullptr) {
        return Fail("cannot open the stub or the output");
    }
    std::uint8_t piece[kDataBlockSize];
    std::size_t n = 0;
    while ((n = std::fread(piece, 1, sizeof piece, stub)) > 0) {
        std::fwrite(piece, 1, n, job.out);
    }
    std::fclose(stub);
    const long stubLength = std::ftell(job.out);

    auto cipher = std::make_unique<ArchiveCipher>();
    cipher->kind = cipherName == "pc1" ? CipherKind::Pc1 : CipherKind::Blowfish;
    job.cipher = cipher.get();
    ArchiveHeader header;
    header.Version = static_cast<std::uint8_t>(cipher->kind);
    header.body.EntryCount = 1;
    header.body.CaseSensitive = 1;
    std::mt19937 keys(99u);
    for (auto& b : header.body.Salt) {
        b = static_cast<std::uint8_t>(keys());
    }
    for (auto& b : header.body.ArchiveIv) {
        b = static_cast<std::uint8_t>(keys());
    }
    KeyText keyText;
    BuildKeyText(keyText, reinterpret_cast<const std::uint8_t*>(password.data()), password.size(),
                 true, header.body.Salt);
    ArchiveCipherSetKey(*cipher,
                        ComputeDigest(DigestAlgorithm::Sha1, keyText.bytes, keyText.length));
    header.body.CheckValue = ArchiveCheckValue(*cipher, header.body.ArchiveIv);
    std::uint8_t head[kArchiveHeaderSize];
    SerializeArchiveHeader(header, head);
    std::fwrite(head, 1, sizeof head, job.out);

    EntryHeader entry;
    entry.Method = compress ? 1 : 0;
    job.plainLeft = std::strtoull(argv[3], nullptr, 10) << 20;
    if (job.plainLeft >= (std::uint64_t{1} << 32)) {
        return Fail("an entry holds less than 4 GiB");
    }
    entry.PlainSize = static_cast<std::uint32_t>(job.plainLeft);
    entry.FileStamp = 0x5A210000u;  // 2025-01-01 00:00
    std::memcpy(entry.Name, "BENCH.TXT", 9);
    entry.nameLength = 9;
    const long entryStart = std::ftell(job.out);
    std::uint8_t entryBytes[kMaxHeaderLength];
    const std::uint16_t length = SerializeEntryHeader(entry, entryBytes);
    std::uint8_t lengthBytes[2];
    StoreLe16(lengthBytes, length);
    std::fwrite(lengthBytes, 1, 2, job.out);
    std::fwrite(entryBytes, 1, length, job.out);
    std::uint8_t dataIv[kIvSize];
    for (auto& b : dataIv) {
        b = static_cast<std::uint8_t>(keys());
    }
    std::fwrite(dataIv, 1, kIvSize, job.out);
    ArchiveCipherStart(*cipher, dataIv);

    bool written = true;
    if (compress) {
        auto codec = std::make_unique<LzssCodec>();
        LzssStreams streams{Refill, Flush, &job, piece};
        written = LzssCompress(*codec, streams) == LzssResult::kDone && LzssFinish(*codec, streams);
    } else {
        while (written && job.plainLeft > 0) {
            const std::size_t got = NextText(job, piece);
            written = WriteEncrypted(job, piece, got);
        }
    }
    entry.StoredSize = static_cast<std::uint32_t>(job.stored);
    entry.Crc = ~job.crc;
    entry.NextEntry = static_cast<std::uint32_t>(
        BinaryNextEntry(static_cast<std::uint64_t>(entryStart), false, length, entry.StoredSize));
    SerializeEntryHeader(entry, entryBytes);
    written = written && std::fseek(job.out, entryStart + 2, SEEK_SET) == 0 &&
              std::fwrite(entryBytes, 1, length, job.out) == length;
    if (std::fclose(job.out) != 0 || !written) {
        return Fail("write error");
    }
    std::printf("%ld %u %u\n", stubLength, entry.PlainSize, entry.StoredSize);
    return 0;
}
