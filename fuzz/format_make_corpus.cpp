// Writes the seed corpora of the format fuzz targets: format_make_corpus <fuzz/corpus>.
// Archives for the fixed test password, both ciphers, headers in clear and encrypted, 0 to 3
// entries; binary ones for binary_reader, ASCII ones (plain, LF only, behind mail headers, and
// split in two at a 0x1E byte) for armour_reader. Not run by the build; its output is
// committed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "crypto/crc32.h"
#include "format/armour_writer.h"
#include "format/binary_layout.h"
#include "format_fuzz_walk.h"
#include "platform/file.h"

namespace {

using namespace tarnel;

struct Entry {
    std::string name;
    std::string content;
};

std::string ReadAll(const std::string& path) {
    std::string text;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    char buffer[4096];
    std::size_t n = 0;
    while (in != nullptr && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        text.append(buffer, n);
    }
    if (in != nullptr) {
        std::fclose(in);
    }
    return text;
}

// The archive as the encrypt job writes it, NextEntry computed from the layout's sizes.
std::string Build(CipherKind kind, bool encrypted, bool ascii, const std::vector<Entry>& entries,
                  const std::string& scratch) {
    File file = File::CreateTruncate(scratch);
    ArmourWriter writer;
    if (ascii) {
        writer.SetAsciiFile(file);
    } else {
        writer.SetBinaryFile(file);
    }
    // A file write that fails is sticky in the writer; every result is kept all the same.
    bool written = true;
    ArchiveHeader header;
    header.Version = static_cast<std::uint8_t>(kind);
    header.body.EntryCount = static_cast<std::uint16_t>(entries.size());
    header.body.HeadersEncrypted = encrypted ? 1 : 0;
    header.body.CaseSensitive = 1;
    const std::uint8_t salt[5] = {0x10, 0x20, 0x30, 0x40, 0x50};
    const std::uint8_t archiveIv[8] = {1, 3, 5, 7, 9, 11, 13, 15};
    std::memcpy(header.body.Salt, salt, 5);
    std::memcpy(header.body.ArchiveIv, archiveIv, 8);
    ArchiveCipher cipher;
    KeyWithFuzzPassword(header.body, header.Version, cipher);
    header.body.CheckValue = ArchiveCheckValue(cipher, archiveIv);

    std::uint8_t head[kArchiveHeaderSize];
    SerializeArchiveHeader(header, head);
    if (ascii) {
        writer.armourLineCounter = 1;
        written = writer.BeginArmour("SEED.ASC", kind == CipherKind::Pc1 ? "X03" : "X04");
        written = writer.WriteArchiveBytes(kArchiveHeaderBodySize, head + 5) && written;
        written = writer.PadArmourLine() && written;
    } else {
        written = writer.WriteArchiveBytes(kArchiveHeaderSize, head) && written;
    }
    std::uint8_t iv[8] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
    for (const Entry& e : entries) {
        ++iv[0];
        EntryHeader h;
        h.PlainSize = static_cast<std::uint32_t>(e.content.size());
        h.StoredSize = h.PlainSize;
        h.FileStamp = 0x2C6F5000;
        const auto* plain = reinterpret_cast<const std::uint8_t*>(e.content.data());
        h.Crc = ~Crc32Update(kCrc32Start, plain, e.content.size());
        h.nameLength = static_cast<std::uint8_t>(e.name.size());
        std::memcpy(h.Name, e.name.data(), e.name.size());
        const std::uint16_t length = HeaderLengthForName(e.name.size());
        h.NextEntry = ascii ? writer.armourLineCounter - writer.beginLine +
                                  ArmourEntryLines(encrypted, length, h.StoredSize)
                            : static_cast<std::uint32_t>(BinaryNextEntry(
                                  writer.OutputPosition(), encrypted, length, h.StoredSize));
        std::uint8_t bytes[kMaxHeaderLength];
        SerializeEntryHeader(h, bytes);
        if (encrypted) {
            written = writer.WriteArchiveBytes(kIvSize, iv) && written;
            ArchiveCipherStart(cipher, iv);
            ArchiveEncrypt(cipher, bytes, length);
        }
        const std::uint8_t lengthBytes[2] = {static_cast<std::uint8_t>(length),
                                             static_cast<std::uint8_t>(length >> 8)};
        written = writer.WriteArchiveBytes(2, lengthBytes) && written;
        written = writer.WriteArchiveBytes(length, bytes) && written;
        written = writer.PadArmourLine() && written;
        ++iv[1];
        written = writer.WriteArchiveBytes(kIvSize, iv) && written;
        ArchiveCipherStart(cipher, iv);
        std::vector<std::uint8_t> data(e.content.begin(), e.content.end());
        data.resize(PaddedSize(h.StoredSize), 0x55);
        ArchiveEncrypt(cipher, data.data(), data.size());
        written = writer.WriteArchiveBytes(data.size(), data.data()) && written;
        written = writer.PadArmourLine() && written;
    }
    if (ascii) {
        written = writer.EndArmour() && written;
    }
    if (!written || !writer.Flush() || file.Close() != 0) {
        std::fprintf(stderr, "cannot write %s\n", scratch.c_str());
        std::exit(1);
    }
    return ReadAll(scratch);
}

void Save(const std::filesystem::path& path, const std::string& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

std::string LineFeedsOnly(std::string text) {
    std::string out;
    for (char c : text) {
        if (c != '\r') {
            out += c;
        }
    }
    return out;
}

// The ASCII text split after its fourth data line, as the split job lays split files out.
std::string SplitInTwo(const std::string& text) {
    std::size_t at = 0;
    for (int line = 0; line < 3 + 4; ++line) {
        at = text.find("\r\n", at) + 2;
    }
    return text.substr(0, at) + "End TRN\r\n" + "\x1E" +
           "From: a@b\r\nSubject: 2/2\r\n\r\nSave this file as SEED.T02\r\n\r\nBegin TRN\r\n" +
           text.substr(at);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: format_make_corpus <fuzz/corpus>\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    const std::filesystem::path binary = root / "binary_reader";
    const std::filesystem::path armour = root / "armour_reader";
    std::filesystem::create_directories(binary);
    std::filesystem::create_directories(armour);
    const std::string scratch = (std::filesystem::temp_directory_path() / "format_seed.tmp");

    const std::vector<std::vector<Entry>> sets = {
        {},
        {{"EMPTY.TXT", ""}},
        {{"README.TXT", "Tarnel seed archive.\r\n"},
         {"DATA.BIN", std::string(200, '\x07')},
         {"A_NAME_OF_TWENTY.TXT", "x"}},
    };
    for (CipherKind kind : {CipherKind::Pc1, CipherKind::Blowfish}) {
        for (bool encrypted : {false, true}) {
            for (std::size_t s = 0; s < sets.size(); ++s) {
                const std::string stem = std::string(kind == CipherKind::Pc1 ? "pc1" : "bf") +
                                         (encrypted ? "-enc-" : "-clear-") + std::to_string(s);
                Save(binary / (stem + ".trn"), Build(kind, encrypted, false, sets[s], scratch));
                const std::string text = Build(kind, encrypted, true, sets[s], scratch);
                Save(armour / (stem + ".asc"), text);
                if (s == 2) {
                    Save(armour / (stem + "-lf.asc"), LineFeedsOnly(text));
                    Save(armour / (stem + "-mail.asc"),
                         "Received: by mail\r\nSubject: archive\r\n\r\n" + text);
                    Save(armour / (stem + "-split.asc"), SplitInTwo(text));
                }
            }
        }
    }
    std::filesystem::remove(scratch);
    return 0;
}
