/*
 * Builds a complete encrypted archive in memory, together with the position of each part of each
 * entry. The key comes first, from the password and a drawn salt, because the archive header holds
 * a check value that depends on it. Each entry then follows as an optional header IV, a two-byte
 * header length, the entry header, a data IV and the padded data. All random bytes come from one
 * generator with the archive's seed, so the same input gives the same archive. PackDosStamp stands
 * apart and packs a date and time into 32 bits.
 */
#include "sfx_archive_builder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <utility>

#include "crypto/crc32.h"
#include "crypto/digest.h"
#include "crypto/lzss.h"

namespace tarnel::testing_support {

namespace {

struct Compression {
    const std::string* input;
    std::size_t position = 0;
    std::string output;
};

// Hands out the next block, at most kLzssBlockSize bytes, and moves the position on. Once the
// input is used up it returns 0. The buffer must hold a full block, as the one in Compress does.
int RefillFromString(void* context, std::uint8_t* buffer) {
    auto& c = *static_cast<Compression*>(context);
    const std::size_t n = std::min(kLzssBlockSize, c.input->size() - c.position);
    std::memcpy(buffer, c.input->data() + c.position, n);
    c.position += n;
    return static_cast<int>(n);
}

bool FlushToString(void* context, const std::uint8_t* data, std::size_t count) {
    static_cast<Compression*>(context)->output.append(reinterpret_cast<const char*>(data), count);
    return true;
}

std::string Compress(const std::string& content) {
    auto codec = std::make_unique<LzssCodec>();
    std::vector<std::uint8_t> input(kLzssBlockSize);
    Compression c{&content, 0, {}};
    LzssStreams streams{RefillFromString, FlushToString, &c, input.data()};
    LzssCompress(*codec, streams);
    LzssFinish(*codec, streams);
    return c.output;
}

void Append(std::string& out, const std::uint8_t* bytes, std::size_t count) {
    out.append(reinterpret_cast<const char*>(bytes), count);
}

}  // namespace

SfxBuiltArchive BuildSfxArchive(const SfxTestArchive& archive,
                                const std::vector<SfxTestEntry>& entries) {
    std::mt19937 random(archive.seed);
    // Takes one generator step for each byte, so an added, dropped or moved draw changes all the
    // random bytes after it.
    auto draw = [&](std::uint8_t* out, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = static_cast<std::uint8_t>(random() & 0xFFu);
        }
    };

    ArchiveHeader header;
    header.Version = static_cast<std::uint8_t>(archive.cipher);
    // A negative override means the real number of entries. Zero or more is written as given, even
    // where it disagrees with the entries that follow.
    header.body.EntryCount = static_cast<std::uint16_t>(
        archive.entryCountOverride >= 0 ? static_cast<std::size_t>(archive.entryCountOverride)
                                        : entries.size());
    header.body.HeadersEncrypted = archive.headersEncrypted ? 1 : 0;
    header.body.CaseSensitive = archive.caseSensitive ? 1 : 0;
    draw(header.body.Salt, 5);
    draw(header.body.ArchiveIv, 8);

    auto cipher = std::make_unique<ArchiveCipher>();
    cipher->kind = archive.cipher;
    KeyText keyText;
    BuildKeyText(keyText, reinterpret_cast<const std::uint8_t*>(archive.password.data()),
                 archive.password.size(), archive.caseSensitive, header.body.Salt);
    const PasswordDigest digest =
        ComputeDigest(DigestAlgorithm::Sha1, keyText.bytes, keyText.length);
    ArchiveCipherSetKey(*cipher, digest);
    // Needs both the key and the drawn IV, and has to be set before the header is serialized
    // below.
    header.body.CheckValue = ArchiveCheckValue(*cipher, header.body.ArchiveIv);

    SfxBuiltArchive built;
    std::uint8_t headerBytes[kArchiveHeaderSize];
    SerializeArchiveHeader(header, headerBytes);
    Append(built.bytes, headerBytes, sizeof headerBytes);

    for (const SfxTestEntry& source : entries) {
        SfxEntryPlace place;
        place.start = built.bytes.size();
        std::string stored = source.content;
        std::uint8_t method = 0;
        if (source.compress) {
            std::string packed = Compress(source.content);
            // Compression is kept only when it does not make the content longer. Otherwise the
            // entry is stored as it is with method 0, although compression was asked for.
            if (packed.size() <= source.content.size()) {
                stored = std::move(packed);
                method = 1;
            }
        }
        place.method = method;
        place.storedSize = static_cast<std::uint32_t>(stored.size());

        EntryHeader entry;
        entry.Method = method;
        entry.PlainSize = static_cast<std::uint32_t>(source.content.size());
        entry.StoredSize = static_cast<std::uint32_t>(stored.size());
        entry.FileStamp = source.fileStamp;
        // Taken over the plain content, not the stored bytes, so it is the same with and without
        // compression.
        entry.Crc =
            ~Crc32Update(kCrc32Start, reinterpret_cast<const std::uint8_t*>(source.content.data()),
                         source.content.size());
        // The name must fit entry.Name and its length a single byte, so 255 is the upper limit.
        entry.nameLength = static_cast<std::uint8_t>(source.name.size());
        std::memcpy(entry.Name, source.name.data(), source.name.size());
        const std::uint16_t length = HeaderLengthForName(source.name.size());
        // Counted from the start of the file that will hold the archive, hence archiveOffset; the
        // positions in places count from the start of the archive. It has to be known before the
        // header is serialized and encrypted.
        entry.NextEntry = static_cast<std::uint32_t>(
            BinaryNextEntry(archive.archiveOffset + place.start, archive.headersEncrypted, length,
                            entry.StoredSize));

        std::uint8_t headerIv[kIvSize];
        std::uint8_t entryBytes[kMaxHeaderLength];
        SerializeEntryHeader(entry, entryBytes);
        if (archive.headersEncrypted) {
            // Drawn only for encrypted headers, so that option also changes the random bytes that
            // follow.
            draw(headerIv, kIvSize);
            Append(built.bytes, headerIv, kIvSize);
            ArchiveCipherStart(*cipher, headerIv);
            ArchiveEncrypt(*cipher, entryBytes, length);
        }
        // The length stays in plain form even when the header after it is encrypted.
        std::uint8_t lengthBytes[2];
        StoreLe16(lengthBytes, length);
        Append(built.bytes, lengthBytes, 2);
        place.header = built.bytes.size();
        Append(built.bytes, entryBytes, length);

        std::uint8_t dataIv[kIvSize];
        draw(dataIv, kIvSize);
        Append(built.bytes, dataIv, kIvSize);
        // Starts the cipher afresh with the data IV, so the data does not depend on whether a
        // header was encrypted before it.
        ArchiveCipherStart(*cipher, dataIv);
        // One spare byte, so that an empty data area still has a buffer behind it.
        std::vector<std::uint8_t> data(PaddedSize(entry.StoredSize) + 1);
        std::memcpy(data.data(), stored.data(), stored.size());
        data.pop_back();
        // The padding is random as well, and is drawn before the encryption that covers it.
        draw(data.data() + stored.size(), data.size() - stored.size());
        ArchiveEncrypt(*cipher, data.data(), data.size());
        place.data = built.bytes.size();
        Append(built.bytes, data.data(), data.size());
        place.end = built.bytes.size();
        built.places.push_back(place);
    }
    return built;
}

// The date fills the upper 16 bits and the time the lower. 2024-03-15 10:30:45 gives 0x586F for
// the date and 0x53D6 for the time, together 0x586F53D6. Seconds are halved, so 45 is kept as 44.
// The year must lie between 1980 and 2107 to fit its seven bits.
std::uint32_t PackDosStamp(int year, int month, int day, int hour, int minute, int second) {
    const auto date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
    const auto time = static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2));
    return (date << 16) | time;
}

}  // namespace tarnel::testing_support
