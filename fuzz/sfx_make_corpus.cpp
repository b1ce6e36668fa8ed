// Writes the seed corpus of the stub's fuzz target: sfx_make_corpus <fuzz/corpus/sfx>. Archives
// for the fixed password, as they stand behind a stub of kSfxFuzzStubLength bytes: both
// ciphers, headers in clear and encrypted, stored and compressed, 0 to 4 entries, among them an
// empty one, one across two chunks and a repeated name (so that the answers are asked for). Not
// run by the build; its output is committed.
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "crypto/blowfish.h"
#include "format/binary_layout.h"
#include "sfx_archive_builder.h"
#include "sfx_fuzz.h"

int main(int argc, char** argv) {
    using namespace tarnel;
    using namespace tarnel::testing_support;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string directory = argv[1];
    std::string chunks;
    for (unsigned n = 0; chunks.size() < 9000; ++n) {
        chunks += std::to_string(n * 2654435761u % 100000u) + " ";
    }
    const std::vector<std::vector<SfxTestEntry>> sets = {
        {},
        {{"ONE.TXT", "one entry\r\n", PackDosStamp(2001, 2, 3, 4, 5, 6)}},
        {{"EMPTY.TXT", ""}, {"CHUNKS.TXT", chunks, PackDosStamp(1999, 9, 9, 9, 9, 8)}},
        {{"SAME.TXT", "first"}, {"SAME.TXT", "second"}, {"SAME.TXT", "third"}, {"LAST", "x"}},
    };
    int written = 0;
    for (const CipherKind cipher : {CipherKind::Pc1, CipherKind::Blowfish}) {
        for (const bool encrypted : {false, true}) {
            for (const bool compress : {false, true}) {
                for (std::size_t s = 0; s < sets.size(); ++s) {
                    if (s == 0 && compress) {
                        continue;
                    }
                    SfxTestArchive settings;
                    settings.cipher = cipher;
                    settings.headersEncrypted = encrypted;
                    settings.caseSensitive = true;
                    settings.password = kSfxFuzzPassword;
                    settings.archiveOffset = kSfxFuzzStubLength;
                    settings.seed = static_cast<std::uint32_t>(100 + written);
                    std::vector<SfxTestEntry> entries = sets[s];
                    for (auto& entry : entries) {
                        entry.compress = compress;
                    }
                    const std::string name =
                        directory + "/" + (cipher == CipherKind::Pc1 ? "pc1" : "bf") +
                        (encrypted ? "-enc" : "-clear") + (compress ? "-lzss-" : "-stored-") +
                        std::to_string(entries.size()) + ".bin";
                    const std::string bytes = BuildSfxArchive(settings, entries).bytes;
                    std::FILE* out = std::fopen(name.c_str(), "wb");
                    if (out == nullptr ||
                        std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
                        std::fclose(out) != 0) {
                        std::fprintf(stderr, "cannot write %s\n", name.c_str());
                        return 1;
                    }
                    ++written;
                }
            }
        }
    }
    std::printf("%d seeds written to %s\n", written, directory.c_str());
    return 0;
}
