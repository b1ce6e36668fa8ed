/*
 * Parses a finished archive, binary or armoured, into a ProbedArchive, so that tests can check its
 * headers, positions, checksums and contents. ProbeBinary and ProbeArmour each read the archive
 * header in their own way, wrap the bytes in a Stream and pass it to ProbeEntries, which decrypts
 * and unpacks entry by entry. A structural fault ends the walk with a text in probe.error and
 * keeps the entries read so far, while a wrong check value or checksum is only recorded in a flag.
 * The LZSS helpers work in memory and also serve CompressedSize.
 */
#include "archive_probe.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "crypto/crc32.h"
#include "crypto/digest.h"
#include "crypto/lzss.h"
#include "format/armour_codec.h"

namespace tarnel::testing_support {

namespace {

// A cursor over the archive's byte stream. For armour the stream is the decoded data lines one
// after the other, and groups are aligned to whole lines.
class Stream {
  public:
    Stream(std::string bytes, std::uint64_t base, bool armour)
        : bytes_(std::move(bytes)), base_(base), armour_(armour) {}

    // All or nothing: a short read leaves the position and the output buffer as they were.
    bool Read(void* out, std::size_t count) {
        if (pos_ + count > bytes_.size()) {
            return false;
        }
        std::memcpy(out, bytes_.data() + pos_, count);
        pos_ += count;
        return true;
    }
    void Align() {
        if (armour_) {
            // Rounds up to whole lines of 48 decoded bytes: 50 becomes 97 / 48 * 48 = 96, while 48
            // stays 48.
            pos_ = (pos_ + 47) / 48 * 48;
        }
    }
    bool AtEnd() const { return pos_ >= bytes_.size(); }
    // Binary: absolute file offset; armour: line counted from the "Begin" line (first data
    // line = 1), meaningful at line starts.
    std::uint64_t Position() const { return armour_ ? pos_ / 48 + 1 : base_ + pos_; }
    std::uint64_t Remaining() const { return bytes_.size() - std::min(pos_, bytes_.size()); }

  private:
    std::string bytes_;
    std::uint64_t base_;
    bool armour_;
    std::size_t pos_ = 0;
};

// The context shared by both callbacks. The data is borrowed, so the string must outlive the run.
struct LzssInput {
    const std::string* data;
    std::size_t pos = 0;
    std::string out;
};

// Hands out at most one block per call and advances pos; once the data is used up it returns 0.
int RefillFrom(void* context, std::uint8_t* buffer) {
    auto* in = static_cast<LzssInput*>(context);
    const std::size_t n = std::min(kLzssBlockSize, in->data->size() - in->pos);
    std::memcpy(buffer, in->data->data() + in->pos, n);
    in->pos += n;
    return static_cast<int>(n);
}

bool FlushTo(void* context, const std::uint8_t* data, std::size_t count) {
    static_cast<LzssInput*>(context)->out.append(reinterpret_cast<const char*>(data), count);
    return true;
}

std::string RunLzss(const std::string& data, bool compress) {
    auto codec = std::make_unique<LzssCodec>();
    auto input = std::make_unique<std::uint8_t[]>(kLzssBlockSize);
    LzssInput context{&data, 0, {}};
    LzssStreams streams{&RefillFrom, &FlushTo, &context, input.get()};
    const LzssResult result =
        compress ? LzssCompress(*codec, streams) : LzssDecompress(*codec, streams);
    // Finishing runs only after kDone. For other results the output so far is returned, and
    // ProbeEntries judges it by the checksum.
    if (result == LzssResult::kDone) {
        LzssFinish(*codec, streams);
    }
    return context.out;
}

// Needs probe.header filled in, since the cipher, salt, case rule and entry count come from it. An
// entry is added only after all its parts were read, so an error drops the unfinished one.
void ProbeEntries(Stream& stream, std::string_view password, ProbedArchive& probe) {
    const ArchiveHeaderBody& body = probe.header.body;
    ArchiveCipher cipher;
    cipher.kind = static_cast<CipherKind>(probe.header.Version);
    KeyText key;
    BuildKeyText(key, reinterpret_cast<const std::uint8_t*>(password.data()), password.size(),
                 body.CaseSensitive != 0, body.Salt);
    ArchiveCipherSetKey(cipher, ComputeDigest(DigestAlgorithm::Sha1, key.bytes, key.length));
    // Needs the key set first. A mismatch does not stop the walk; a wrong key then shows up in the
    // entries as well.
    probe.checkValueOk = ArchiveCheckValue(cipher, body.ArchiveIv) == body.CheckValue;

    const bool encrypted = body.HeadersEncrypted != 0;
    for (unsigned i = 0; i < body.EntryCount && !stream.AtEnd(); ++i) {
        ProbedEntry entry;
        entry.start = stream.Position();
        if (encrypted && !stream.Read(entry.headerIv, 8)) {
            probe.error = "short HeaderIv";
            return;
        }
        std::uint8_t length[2];
        if (!stream.Read(length, 2)) {
            probe.error = "short HeaderLength";
            return;
        }
        entry.headerLength = LoadLe16(length);
        // Must come before the read, which fills a fixed buffer of kMaxHeaderLength bytes.
        if (!IsValidHeaderLength(entry.headerLength)) {
            probe.error = "bad HeaderLength " + std::to_string(entry.headerLength);
            return;
        }
        std::uint8_t header[kMaxHeaderLength];
        if (!stream.Read(header, entry.headerLength)) {
            probe.error = "short EntryHeader";
            return;
        }
        if (encrypted) {
            // The IV and the length were read in clear; only the header itself is decrypted. The
            // cipher restarts from a separate IV for each header and each data area.
            ArchiveCipherStart(cipher, entry.headerIv);
            ArchiveDecrypt(cipher, header, entry.headerLength);
        }
        if (ParseEntryHeader(header, entry.headerLength, entry.header) != HeaderStatus::Ok) {
            probe.error = "corrupted entry header " + std::to_string(i);
            return;
        }
        stream.Align();
        entry.dataStart = stream.Position();
        if (!stream.Read(entry.dataIv, 8)) {
            probe.error = "short DataIv";
            return;
        }
        // The data area is stored padded, so the padded size is read and decrypted; the padding is
        // cut off before unpacking and must not reach the checksum.
        std::string data(PaddedSize(entry.header.StoredSize), '\0');
        if (!stream.Read(data.data(), data.size())) {
            probe.error = "short data area of entry " + std::to_string(i);
            return;
        }
        ArchiveCipherStart(cipher, entry.dataIv);
        ArchiveDecrypt(cipher, reinterpret_cast<std::uint8_t*>(data.data()), data.size());
        data.resize(entry.header.StoredSize);
        entry.content = entry.header.Method == 1 ? RunLzss(data, false) : data;
        // The checksum covers the unpacked content, not the stored bytes, and is the complement of
        // the running value.
        const std::uint32_t crc =
            ~Crc32Update(kCrc32Start, reinterpret_cast<const std::uint8_t*>(entry.content.data()),
                         entry.content.size());
        entry.crcOk = crc == entry.header.Crc;
        stream.Align();
        entry.end = stream.Position();
        probe.entries.push_back(std::move(entry));
    }
}

}  // namespace

ProbedArchive ProbeBinary(const std::string& bytes, std::size_t archiveOffset,
                          std::string_view password) {
    ProbedArchive probe;
    if (bytes.size() < archiveOffset + kArchiveHeaderSize) {
        probe.error = "shorter than an archive header";
        return probe;
    }
    probe.header =
        ParseArchiveHeader(reinterpret_cast<const std::uint8_t*>(bytes.data() + archiveOffset));
    if (!IsArchiveMagic(probe.header.Magic) || !IsCipherVersion(probe.header.Version)) {
        probe.error = "bad magic or version";
        return probe;
    }
    Stream stream(bytes.substr(archiveOffset + kArchiveHeaderSize),
                  archiveOffset + kArchiveHeaderSize, false);
    ProbeEntries(stream, password, probe);
    probe.end = stream.Position();
    // Leftover bytes are reported only if no earlier error was found, so the first cause stays in
    // probe.error.
    if (probe.ok() && probe.end != bytes.size()) {
        probe.error = std::to_string(stream.Remaining()) + " bytes after the last entry";
    }
    return probe;
}

ProbedArchive ProbeArmour(const std::vector<std::string>& lines, std::string_view password) {
    ProbedArchive probe;
    probe.lines = lines;
    std::size_t begin = 0;
    while (begin < lines.size() && lines[begin].rfind("Begin TRNX", 0) != 0) {
        ++begin;
    }
    // "Begin TRNX" has 10 characters, so a length of 12 leaves exactly two for the version: "02"
    // gives 2.
    if (begin == lines.size() || lines[begin].size() != 12) {
        probe.error = "no Begin line";
        return probe;
    }
    probe.header.Version = static_cast<std::uint8_t>(std::stoi(lines[begin].substr(10)));
    std::string bytes;
    std::size_t at = begin + 1;
    for (; at < lines.size() && lines[at] != "End TRN"; ++at) {
        if (lines[at].size() != kArmourLineChars) {
            probe.error = "data line " + std::to_string(at + 1) + " is not 64 characters";
            return probe;
        }
        std::uint8_t decoded[kArmourLineBytes];
        DecodeArmourLine(lines[at].data(), lines[at].size(), decoded);
        bytes.append(reinterpret_cast<const char*>(decoded), sizeof decoded);
    }
    // Counts the lines strictly between the two markers: with begin at 2 and at stopped at 7, 7 -
    // 2 - 1 = 4.
    probe.dataLines = static_cast<std::uint32_t>(at - begin - 1);
    // True only if the end marker is the very last line; without a marker, at equals lines.size()
    // and the result is false.
    probe.endLine = at + 1 == lines.size();
    Stream stream(std::move(bytes), 0, true);
    std::uint8_t body[kArchiveHeaderBodySize];
    if (!stream.Read(body, sizeof body)) {
        probe.error = "no archive header";
        return probe;
    }
    probe.header.body = ParseArchiveHeaderBody(body);
    stream.Align();
    ProbeEntries(stream, password, probe);
    probe.end = stream.Position();
    if (probe.ok() && !stream.AtEnd()) {
        probe.error = "lines after the last entry";
    }
    return probe;
}

std::vector<std::string> SplitCrLf(const std::string& text, bool* ok) {
    std::vector<std::string> lines;
    bool allCrLf = true;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        if (lf == std::string::npos) {
            allCrLf = false;
            lines.push_back(text.substr(start));
            break;
        }
        // The test for lf == start comes first so that a line feed at the very start of the text
        // does not read before it. For "\r\n" the other branch stores an empty line.
        if (lf == start || text[lf - 1] != '\r') {
            allCrLf = false;
            lines.push_back(text.substr(start, lf - start));
        } else {
            lines.push_back(text.substr(start, lf - 1 - start));
        }
        start = lf + 1;
    }
    if (ok != nullptr) {
        *ok = allCrLf;
    }
    return lines;
}

std::size_t CompressedSize(const std::string& data) {
    return RunLzss(data, true).size();
}

}  // namespace tarnel::testing_support
