// Writes the seed corpus of the decrypt fuzz target: decrypt_make_corpus <fuzz/corpus/decrypt>.
// Valid archives for the fixed password "fuzz": both ciphers, headers in clear and encrypted,
// stored and compressed, 0, 1 and 3 entries (one with a directory in its name), as binary
// files, ASCII files, split files, clipboard text and editor text, each behind the mode byte of
// decrypt_fuzz.cpp. Fixed randomness, so the same files every time. Not run by the build; its
// output is committed.
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/blowfish.h"
#include "crypto/random.h"
#include "decrypt_fuzz_host.h"
#include "format/binary_layout.h"
#include "platform/os_random.h"
#include "support/archive_builder.h"
#include "support/test_data.h"

namespace {

using namespace tarnel;
using namespace tarnel::testing_support;

void Counting(std::uint8_t* buffer, std::size_t count) {
    static std::uint32_t state = 0x5EED5EEDu;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        buffer[i] = static_cast<std::uint8_t>(state >> 23);
    }
}

bool Write(const std::string& path, std::uint8_t mode, const std::string& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    std::fputc(mode, out);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    return std::fclose(out) == 0;
}

std::string Text(std::size_t size) {
    std::string text;
    while (text.size() < size) {
        text += "the quick brown fox jumps over the lazy dog\r\n";
    }
    text.resize(size);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: decrypt_make_corpus <directory>\n");
        return 2;
    }
    const std::string directory = argv[1];
    SetOsRandomSourceForTesting(&Counting);
    RandomSeed = 20240101;
    bool ok = true;
    for (CipherKind cipher : {CipherKind::Pc1, CipherKind::Blowfish}) {
        for (bool headers : {false, true}) {
            for (bool compress : {false, true}) {
                for (std::size_t count : {0u, 1u, 3u}) {
                    ArchiveSpec spec;
                    spec.cipher = cipher;
                    spec.headersEncrypted = headers;
                    spec.password = std::string(kDecryptFuzzPassword);
                    const std::vector<EntrySpec> entries = {
                        {.name = "MESSAGE.TXT",
                         .content = "Dear friend,\r\nbye\r\n",
                         .compress = compress},
                        {.name = "docs/../DATA.BIN", .content = Text(9000), .compress = compress},
                        {.name = "EMPTY", .content = "", .compress = compress},
                    };
                    spec.entries.assign(entries.begin(),
                                        entries.begin() + static_cast<std::ptrdiff_t>(count));
                    const std::string stem =
                        directory + "/" + (cipher == CipherKind::Pc1 ? "pc1" : "bf") +
                        (headers ? "-enc" : "-clear") + (compress ? "-lzss-" : "-stored-") +
                        std::to_string(count);
                    const std::vector<std::string> ascii = BuildAsciiArchive(spec);
                    std::string split;
                    for (const auto& file : SplitArchive(ascii, "ARCHIVE", 40)) {
                        split += (split.empty() ? "" : "\x1e") + JoinLines(file);
                    }
                    ok = Write(stem + ".trn", 0x00, BuildBinaryArchive(spec)) && ok;
                    ok = Write(stem + ".asc", 0x00, JoinLines(ascii)) && ok;
                    ok = Write(stem + ".split", 0x01, split) && ok;
                    if (count <= 1) {
                        ok = Write(stem + ".clip", 0x02 | (2u << 2), JoinLines(ascii, "\n")) && ok;
                        ok = Write(stem + ".editor", 0x03 | (1u << 2), JoinLines(ascii)) && ok;
                    }
                }
            }
        }
    }
    return ok ? 0 : 1;
}
