// Armour line code throughput, as the writer and reader use it: 48 bytes to a 64-character line
// followed by CR LF, and back, over the binary corpus named by TARNEL_BENCH_BINARY (8 MiB of
// fixed pseudo-random bytes when it is unset). Both figures count binary bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "format/armour_codec.h"

namespace {

using tarnel::kArmourLineBytes;
using tarnel::kArmourLineChars;
constexpr std::size_t kLineWithEnd = kArmourLineChars + 2;

// Whole 48-byte lines of the corpus.
const std::vector<std::uint8_t>& Plain() {
    static const std::vector<std::uint8_t> plain = [] {
        std::vector<std::uint8_t> bytes;
        if (const char* path = std::getenv("TARNEL_BENCH_BINARY")) {
            if (std::FILE* in = std::fopen(path, "rb")) {
                std::uint8_t buffer[65536];
                std::size_t n = 0;
                while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
                    bytes.insert(bytes.end(), buffer, buffer + n);
                }
                std::fclose(in);
            }
        }
        if (bytes.empty()) {
            std::uint32_t state = 20240607;
            bytes.resize(8u << 20);
            for (auto& b : bytes) {
                state = state * 134775813u + 1u;
                b = static_cast<std::uint8_t>(state >> 24);
            }
        }
        bytes.resize(bytes.size() / kArmourLineBytes * kArmourLineBytes);
        return bytes;
    }();
    return plain;
}

void EncodeAll(const std::vector<std::uint8_t>& plain, std::vector<char>& text) {
    char* out = text.data();
    for (std::size_t at = 0; at < plain.size(); at += kArmourLineBytes) {
        tarnel::EncodeArmourLine(plain.data() + at, out);
        out[kArmourLineChars] = '\r';
        out[kArmourLineChars + 1] = '\n';
        out += kLineWithEnd;
    }
}

void BM_ArmourEncode(benchmark::State& state) {
    const auto& plain = Plain();
    std::vector<char> text(plain.size() / kArmourLineBytes * kLineWithEnd);
    for (auto _ : state) {
        EncodeAll(plain, text);
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(plain.size()));
}
BENCHMARK(BM_ArmourEncode)->Unit(benchmark::kMillisecond);

void BM_ArmourDecode(benchmark::State& state) {
    const auto& plain = Plain();
    std::vector<char> text(plain.size() / kArmourLineBytes * kLineWithEnd);
    EncodeAll(plain, text);
    std::vector<std::uint8_t> back(plain.size());
    for (auto _ : state) {
        const char* in = text.data();
        for (std::size_t at = 0; at < back.size(); at += kArmourLineBytes) {
            tarnel::DecodeArmourLine(in, kArmourLineChars, back.data() + at);
            in += kLineWithEnd;
        }
        benchmark::DoNotOptimize(back.data());
        benchmark::ClobberMemory();
    }
    if (back != plain) {
        state.SkipWithError("decoding does not give back the input");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(plain.size()));
}
BENCHMARK(BM_ArmourDecode)->Unit(benchmark::kMillisecond);

}  // namespace
