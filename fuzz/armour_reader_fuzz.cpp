// Fuzz target: the armour reader. The input is an ASCII source; a byte 0x1E in it starts a
// second split file. It is read from files (as the first of a split set) and from a line store,
// and walked the way Open does: FindBeginLine, the archive header body, each entry header,
// its data area decoded when the fixed test password matches, then NextEntry's line count
// skipped. Never crashes, and a short read always says why it stopped; the reader holds only fixed
// buffers, whatever the input's size.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "format/armour_codec.h"
#include "format/armour_reader.h"
#include "format/binary_layout.h"
#include "format_fuzz_walk.h"
#include "host/line_store.h"

namespace {

using namespace tarnel;

const std::string& ScratchDirectory() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/tarnel-fuzz-armour-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::abort();
        }
        return std::string(pattern);
    }();
    return dir;
}

void Put(const std::string& path, std::string_view bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        std::abort();
    }
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

// A short read always says why it stopped.
void CheckShort(const ArmourReader& reader, std::size_t got, std::size_t asked) {
    if (got < asked && reader.stop().kind == ArmourStopKind::None) {
        std::abort();
    }
}

void Walk(ArmourReader& reader) {
    if (!reader.FindBeginLine() || reader.beginKind != 'X' || !IsCipherVersion(reader.Version)) {
        return;
    }
    std::uint8_t bodyBytes[kArchiveHeaderBodySize];
    const std::size_t got = reader.ReadArchiveBytes(sizeof bodyBytes, bodyBytes);
    CheckShort(reader, got, sizeof bodyBytes);
    if (got != sizeof bodyBytes) {
        return;
    }
    reader.StartNewLine();
    const ArchiveHeaderBody body = ParseArchiveHeaderBody(bodyBytes);
    if (!IsValidArchiveHeaderBody(body)) {
        return;
    }
    static ArchiveCipher cipher;
    const bool password = KeyWithFuzzPassword(body, reader.Version, cipher);
    const bool encrypted = body.HeadersEncrypted != 0;
    if (encrypted && !password) {
        return;
    }
    static std::uint8_t block[kDataBlockSize];
    const unsigned entries = body.EntryCount < 1000 ? body.EntryCount : 1000;
    bool stopped = false;
    for (unsigned i = 0; i < entries && !stopped; ++i) {
        EntryHeader header;
        const std::uint64_t entryLine = std::uint64_t{reader.lineNumber} - reader.beginLineNumber;
        const EntryReadResult r = ReadEntryHeader(reader.AsByteSource(), encrypted, cipher, header);
        stopped = reader.stop().kind != ArmourStopKind::None;
        reader.StartNewLine();
        if (stopped || r.status != EntryReadStatus::Ok ||
            !IsArmourNextEntry(header, entryLine, encrypted, r.headerLength)) {
            break;
        }
        if (password) {
            std::uint8_t dataIv[kIvSize];
            CheckShort(reader, reader.ReadArchiveBytes(kIvSize, dataIv), kIvSize);
            stopped = reader.stop().kind != ArmourStopKind::None;
            ArchiveCipherStart(cipher, dataIv);
            std::uint32_t remaining = header.StoredSize;
            while (remaining > 0 && !stopped) {
                const std::uint32_t k = ChunkSize(remaining);
                const std::uint32_t n = PaddedSize(k);
                CheckShort(reader, reader.ReadArchiveBytes(n, block), n);
                stopped = reader.stop().kind != ArmourStopKind::None;
                ArchiveDecrypt(cipher, block, n);
                remaining -= k;
            }
            reader.StartNewLine();
        }
        const auto k = static_cast<std::int32_t>(header.NextEntry -
                                                 (reader.lineNumber - reader.beginLineNumber));
        reader.SkipLines(k);
        stopped = stopped || reader.stop().kind != ArmourStopKind::None;
    }
}

// The editor's text as the reader gets it.
struct StoreLines : LineSource {
    const LineStore* store = nullptr;
    std::size_t LineCount() const override { return store->Count(); }
    std::string_view Line(std::size_t n) const override { return store->Line(n); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t seam = input.find('\x1E');
    const std::string first = ScratchDirectory() + "/F.T01";
    const std::string second = ScratchDirectory() + "/F.T02";
    Put(first, input.substr(0, seam));
    if (seam != std::string_view::npos) {
        Put(second, input.substr(seam + 1));
    } else {
        ::unlink(second.c_str());
    }

    ArmourReader reader;
    if (reader.OpenFile(first) != 0) {
        std::abort();
    }
    reader.SetSplit(true, first, 1);
    Walk(reader);

    LineStore store;
    store.AssignText(input.substr(0, seam));
    StoreLines lines;
    lines.store = &store;
    reader.SetLineSource(lines);
    reader.SetSplit(false, {}, 1);
    Walk(reader);
    return 0;
}
