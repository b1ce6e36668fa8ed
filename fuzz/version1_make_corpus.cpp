// Writes the seed corpora of the version 1.0 fuzz targets: version1_make_corpus <fuzz/corpus>.
// Archives for the fixed fuzz password (in upper case, as version 1.0 hashed it) of both kinds
// with 1 to 3 entries, an empty one among them: binary ones for version1_binary, ASCII ones
// (plain, LF only, behind mail headers, and split at 0x1E bytes after a header line and inside
// data lines) for version1_ascii. Not run by the build; its output is committed.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/test_data.h"
#include "support/version1_writer.h"

namespace {

using namespace tarnel::testing_support;

std::string Content(std::size_t count, unsigned seed) {
    std::string bytes(count, '\0');
    unsigned state = seed;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

bool Put(const std::filesystem::path& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

V1Spec Spec(int kind, std::vector<V1Entry> entries) {
    V1Spec spec;
    spec.kind = kind;
    spec.password = "FUZZ";
    spec.entries = std::move(entries);
    return spec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: version1_make_corpus <corpus directory>\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    const std::filesystem::path binary = root / "version1_binary";
    const std::filesystem::path ascii = root / "version1_ascii";
    std::filesystem::create_directories(binary);
    std::filesystem::create_directories(ascii);

    const V1Entry small{.name = "A.TXT", .content = "version 1.0\r\n"};
    const V1Entry empty{.name = "EMPTY.DAT", .content = ""};
    const V1Entry block{.name = "B.BIN", .content = Content(200, 7)};
    const std::vector<std::pair<std::string, V1Spec>> specs = {
        {"k1-one", Spec(1, {small})},
        {"k2-one", Spec(2, {small})},
        {"k1-three", Spec(1, {small, empty, block})},
        {"k2-three", Spec(2, {block, empty, small})},
    };
    bool ok = true;
    for (const auto& [name, spec] : specs) {
        ok = Put(binary / (name + ".trn"), BuildV1Binary(spec).bytes) && ok;
        const V1Ascii text = BuildV1Ascii(spec);
        ok = Put(ascii / (name + ".asc"), JoinLines(text.lines)) && ok;
        ok = Put(ascii / (name + "-lf.asc"), JoinLines(text.lines, "\n")) && ok;
        const V1Ascii mailed = BuildV1Ascii(spec, {"From: old@example.org", "Subject: archive", "",
                                                   "Save this file as OLD.ASC", ""});
        ok = Put(ascii / (name + "-mail.asc"), JoinLines(mailed.lines)) && ok;
        if (spec.entries.size() == 3) {
            // After B.BIN's header line and after its second data line.
            std::size_t at = 0;
            while (spec.entries[at].name != "B.BIN") {
                ++at;
            }
            const std::size_t first = text.headerLines[at];
            const std::size_t second = first + 2;
            const std::vector<std::vector<std::string>> files =
                SplitV1Text(text.lines, {first, second}, {"From: old@example.org", ""});
            std::string joined;
            for (std::size_t i = 0; i < files.size(); ++i) {
                if (i > 0) {
                    joined += '\x1E';
                }
                joined += JoinLines(files[i]);
            }
            ok = Put(ascii / (name + "-split.asc"), joined) && ok;
        }
    }
    return ok ? 0 : 1;
}
