// Writes the seed corpora of the LZSS fuzz targets from fixed pseudo-random inputs:
//   lzss_make_corpus <corpus folder>
// fills <folder>/lzss_roundtrip with plain inputs and <folder>/lzss_decode with their
// compressed streams, a few cut short, and some raw bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iosfwd>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "crypto/lzss.h"
#include "fuzz/lzss_fuzz_io.h"

namespace {

using tarnel::fuzz::Bytes;

Bytes Random(std::size_t size, std::uint32_t seed, unsigned alphabet) {
    std::mt19937 gen(seed);
    Bytes out(size);
    for (auto& b : out) {
        b = static_cast<std::uint8_t>(gen() % alphabet);
    }
    return out;
}

Bytes Text(std::size_t size) {
    const char* const words[] = {"the ",   "entry ", "block ", "is ",   "padded ", "and ",
                                 "every ", "file ",  "wiped ", "once ", "again.\n"};
    std::mt19937 gen(5);
    Bytes out;
    while (out.size() < size) {
        for (const char* w = words[gen() % std::size(words)]; *w != 0; ++w) {
            out.push_back(static_cast<std::uint8_t>(*w));
        }
    }
    out.resize(size);
    return out;
}

// "A" and a rising counter: a degenerate tree that is splayed again and again.
Bytes Ascending(std::size_t size) {
    Bytes out;
    for (unsigned k = 0; out.size() < size; ++k) {
        out.insert(out.end(),
                   {'A', static_cast<std::uint8_t>(k >> 8), static_cast<std::uint8_t>(k)});
    }
    out.resize(size);
    return out;
}

// Copies of earlier pieces, so that equally long matches compete.
Bytes Phrases(std::size_t size, std::uint32_t seed) {
    std::mt19937 gen(seed);
    Bytes out = Random(32, seed, 4);
    while (out.size() < size) {
        const std::size_t from = out.size() - 1 - gen() % std::min<std::size_t>(out.size(), 4500);
        for (std::size_t k = 0, n = 1 + gen() % 30; k < n; ++k) {
            out.push_back(out[from + k]);
        }
        out.push_back(static_cast<std::uint8_t>(gen() % 4));
    }
    out.resize(size);
    return out;
}

bool Write(const std::filesystem::path& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lzss_make_corpus <corpus folder>\n");
        return 2;
    }
    const std::filesystem::path root(argv[1]);
    const std::filesystem::path plainDir = root / "lzss_roundtrip";
    const std::filesystem::path streamDir = root / "lzss_decode";
    std::filesystem::create_directories(plainDir);
    std::filesystem::create_directories(streamDir);

    const struct {
        const char* name;
        Bytes bytes;
    } inputs[] = {
        {"empty", {}},
        {"one-byte", {'x'}},
        {"eight-literals", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}},
        {"zeros", Bytes(3000, 0)},
        {"text", Text(4000)},
        {"random", Random(1500, 1, 256)},
        {"two-symbols", Random(3000, 2, 2)},
        {"ascending", Ascending(6000)},
        {"phrases-over-a-block", Phrases(9000, 3)},
    };
    bool ok = true;
    for (const auto& input : inputs) {
        ok = Write(plainDir / input.name, input.bytes) && ok;
        const Bytes stream = tarnel::fuzz::RunCodec(tarnel::LzssCompress, input.bytes.data(),
                                                    input.bytes.size(), tarnel::fuzz::kWholeBlocks);
        ok = Write(streamDir / input.name, stream) && ok;
        if (stream.size() > 40) {
            // Cut short in the middle, where the decoder has to stop inside a group.
            ok =
                Write(streamDir / (std::string(input.name) + "-cut"),
                      Bytes(stream.begin(),
                            stream.begin() + static_cast<std::ptrdiff_t>(stream.size() / 2 + 1))) &&
                ok;
        }
    }
    ok = Write(streamDir / "raw-bytes", Random(6000, 4, 256)) && ok;
    // Flag bytes of 0: nothing but matches, many of them overlapping their own output.
    Bytes matches;
    for (unsigned k = 0; k < 40; ++k) {
        matches.push_back(0);
        for (unsigned j = 0; j < 8; ++j) {
            const unsigned position = (4078 + 9 * k + j) % 4096;
            matches.push_back(static_cast<std::uint8_t>(position));
            matches.push_back(
                static_cast<std::uint8_t>(((position >> 4) & 0xF0u) | ((k + j) & 15u)));
        }
    }
    ok = Write(streamDir / "matches-only", matches) && ok;
    if (!ok) {
        std::fprintf(stderr, "cannot write the corpus under %s\n", root.c_str());
        return 1;
    }
    return 0;
}
