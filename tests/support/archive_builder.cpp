#include "support/archive_builder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

#include "crypto/crc32.h"
#include "crypto/digest.h"
#include "crypto/lzss.h"
#include "crypto/random.h"
#include "encrypt/line_store_sink.h"
#include "format/armour_codec.h"
#include "format/armour_writer.h"
#include "host/line_store.h"
#include "platform/os_random.h"

namespace tarnel::testing_support {

namespace {

struct CompressIo {
    std::string_view plain;
    std::size_t at = 0;
    std::string out;
};

// One entry as it goes into the archive: the header group and the data group.
struct EncodedEntry {
    std::uint8_t headerIv[8] = {};
    std::uint16_t storedLength = 0;  // the L field
    std::string header;              // L bytes, encrypted when the headers are
    std::uint8_t dataIv[8] = {};
    std::string data;  // padded, encrypted
};

class Builder {
  public:
    explicit Builder(const ArchiveSpec& spec) : spec_(spec) {
        cipher_.kind = spec.cipher;
        OsRandomBytes(body_.Salt, sizeof body_.Salt);
        OsRandomBytes(body_.ArchiveIv, sizeof body_.ArchiveIv);
        KeyText key;
        BuildKeyText(key, reinterpret_cast<const std::uint8_t*>(spec.password.data()),
                     spec.password.size(), spec.caseSensitive, body_.Salt);
        const PasswordDigest digest = ComputeDigest(DigestAlgorithm::Sha1, key.bytes, key.length);
        ArchiveCipherSetKey(cipher_, digest);
        body_.CheckValue = ArchiveCheckValue(cipher_, body_.ArchiveIv);
        body_.EntryCount =
            spec.entryCount.value_or(static_cast<std::uint16_t>(spec.entries.size()));
        body_.HeadersEncrypted = spec.headersEncryptedField.value_or(spec.headersEncrypted ? 1 : 0);
        body_.CaseSensitive = spec.caseSensitive ? 1 : 0;
    }

    std::uint8_t version() const {
        return spec_.version.value_or(static_cast<std::uint8_t>(spec_.cipher));
    }
    const ArchiveHeaderBody& body() const { return body_; }

    // The entry with its NextEntry; entryStart is its byte offset (binary) or its first line
    // relative to the Begin line (ASCII), and ascii says which NextEntry to compute.
    EncodedEntry Encode(const EntrySpec& entry, std::uint64_t entryStart, bool ascii) {
        EncodedEntry out;
        std::string stored = entry.compress ? Compress(entry.content) : entry.content;
        EntryHeader header;
        header.Method = entry.method.value_or(entry.compress ? 1 : 0);
        header.PlainSize =
            entry.plainSize.value_or(static_cast<std::uint32_t>(entry.content.size()));
        header.StoredSize = entry.storedSize.value_or(static_cast<std::uint32_t>(stored.size()));
        header.FileStamp = entry.stamp;
        header.Crc = entry.crc.value_or(
            ~Crc32Update(kCrc32Start, reinterpret_cast<const std::uint8_t*>(entry.content.data()),
                         entry.content.size()));
        header.nameLength = static_cast<std::uint8_t>(entry.name.size());
        std::memcpy(header.Name, entry.name.data(), entry.name.size());
        const std::uint16_t length = HeaderLengthForName(entry.name.size());
        header.NextEntry =
            ascii ? static_cast<std::uint32_t>(entryStart + ArmourEntryLines(spec_.headersEncrypted,
                                                                             length,
                                                                             header.StoredSize))
                  : static_cast<std::uint32_t>(BinaryNextEntry(entryStart, spec_.headersEncrypted,
                                                               length, header.StoredSize));
        header.NextEntry += static_cast<std::uint32_t>(entry.nextEntryShift);
        std::uint8_t bytes[kMaxHeaderLength];
        SerializeEntryHeader(header, bytes);
        if (entry.badMagic) {
            bytes[2] = 'M';
        }
        if (entry.nameLength) {
            bytes[24] = *entry.nameLength;
        }
        if (spec_.headersEncrypted) {
            OsRandomBytes(out.headerIv, sizeof out.headerIv);
            ArchiveCipherStart(cipher_, out.headerIv);
            ArchiveEncrypt(cipher_, bytes, length);
        }
        out.storedLength = entry.headerLength.value_or(length);
        out.header.assign(reinterpret_cast<const char*>(bytes), length);

        OsRandomBytes(out.dataIv, sizeof out.dataIv);
        out.data = stored;
        while (out.data.size() % 8 != 0) {
            out.data += static_cast<char>(RandomByte());
        }
        ArchiveCipherStart(cipher_, out.dataIv);
        ArchiveEncrypt(cipher_, reinterpret_cast<std::uint8_t*>(out.data.data()), out.data.size());
        return out;
    }

  private:
    const ArchiveSpec& spec_;
    ArchiveCipher cipher_;
    ArchiveHeaderBody body_;
};

std::string HeaderGroup(const EncodedEntry& entry, bool headersEncrypted) {
    std::string group;
    if (headersEncrypted) {
        group.append(reinterpret_cast<const char*>(entry.headerIv), 8);
    }
    std::uint8_t length[2];
    StoreLe16(length, entry.storedLength);
    group.append(reinterpret_cast<const char*>(length), 2);
    group += entry.header;
    return group;
}

std::string DataGroup(const EncodedEntry& entry) {
    return std::string(reinterpret_cast<const char*>(entry.dataIv), 8) + entry.data;
}

bool WriteBytes(ArmourWriter& writer, const std::string& bytes) {
    return writer.WriteArchiveBytes(bytes.size(),
                                    reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

}  // namespace

std::string Compress(std::string_view plain) {
    CompressIo io{plain, 0, {}};
    auto codec = std::make_unique<LzssCodec>();
    auto input = std::make_unique<std::uint8_t[]>(kLzssBlockSize);
    LzssStreams streams;
    streams.context = &io;
    streams.input = input.get();
    streams.refill = [](void* context, std::uint8_t* buffer) -> int {
        auto* self = static_cast<CompressIo*>(context);
        const std::size_t n = std::min(kLzssBlockSize, self->plain.size() - self->at);
        std::memcpy(buffer, self->plain.data() + self->at, n);
        self->at += n;
        return static_cast<int>(n);
    };
    streams.flush = [](void* context, const std::uint8_t* data, std::size_t count) {
        static_cast<CompressIo*>(context)->out.append(reinterpret_cast<const char*>(data), count);
        return true;
    };
    if (LzssCompress(*codec, streams) == LzssResult::kDone) {
        LzssFinish(*codec, streams);
    }
    return io.out;
}

std::string BuildBinaryArchive(const ArchiveSpec& spec) {
    Builder builder(spec);
    ArchiveHeader header;
    header.Version = builder.version();
    header.body = builder.body();
    std::uint8_t start[kArchiveHeaderSize];
    SerializeArchiveHeader(header, start);
    std::string out(reinterpret_cast<const char*>(start), sizeof start);
    for (const EntrySpec& entry : spec.entries) {
        const EncodedEntry encoded = builder.Encode(entry, out.size(), false);
        out += HeaderGroup(encoded, spec.headersEncrypted);
        out += DataGroup(encoded);
    }
    return out;
}

std::vector<std::string> BuildAsciiArchive(const ArchiveSpec& spec, std::string_view saveName) {
    Builder builder(spec);
    LineStore store;
    LineStoreSink sink(store);
    ArmourWriter writer;
    writer.SetLineSink(sink);
    writer.Reset();
    writer.armourLineCounter = 1;
    const std::uint8_t version = builder.version();
    std::string tag = "X";
    tag += static_cast<char>('0' + version / 10 % 10);
    tag += static_cast<char>('0' + version % 10);
    bool stored = writer.BeginArmour(saveName, tag);
    std::uint8_t body[kArchiveHeaderBodySize];
    SerializeArchiveHeaderBody(builder.body(), body);
    stored = writer.WriteArchiveBytes(sizeof body, body) && writer.PadArmourLine() && stored;
    for (const EntrySpec& entry : spec.entries) {
        const std::uint64_t first = writer.armourLineCounter - writer.beginLine;
        const EncodedEntry encoded = builder.Encode(entry, first, true);
        stored = WriteBytes(writer, HeaderGroup(encoded, spec.headersEncrypted)) &&
                 writer.PadArmourLine() && WriteBytes(writer, DataGroup(encoded)) &&
                 writer.PadArmourLine() && stored;
    }
    stored = writer.EndArmour() && stored;
    if (!stored) {
        throw std::logic_error("the line store refused a line of a test archive");
    }
    return std::vector<std::string>(store.begin(), store.end());
}

std::vector<std::vector<std::string>> SplitArchive(const std::vector<std::string>& lines,
                                                   std::string_view baseName,
                                                   std::size_t linesPerFile) {
    // lines: note, empty, Begin, data..., End TRN.
    const std::string begin = lines.at(2);
    const std::vector<std::string> data(lines.begin() + 3, lines.end() - 1);
    std::vector<std::vector<std::string>> files;
    for (std::size_t at = 0; at < data.size() || files.empty(); at += linesPerFile) {
        const std::size_t number = files.size() + 1;
        std::string name(baseName);
        name += number < 10 ? ".T0" : ".T";
        name += std::to_string(number);
        std::vector<std::string> file = {"Save this file as " + name, "",
                                         number == 1 ? begin : "Begin TRN"};
        for (std::size_t i = at; i < at + linesPerFile && i < data.size(); ++i) {
            file.push_back(data[i]);
        }
        file.push_back("End TRN");
        files.push_back(std::move(file));
    }
    return files;
}

std::vector<std::string> ArmourDataLines(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size(); at += 48) {
        char chars[64];
        EncodeArmourLine(bytes.data() + at, chars);
        lines.emplace_back(chars, 64);
    }
    return lines;
}

}  // namespace tarnel::testing_support
