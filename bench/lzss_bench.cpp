// LZSS throughput over whole files, as the encrypt and decrypt jobs drive the codec: 8192-byte
// refills from memory, flushed blocks consumed and dropped. The files are named by
// TARNEL_BENCH_TEXT and TARNEL_BENCH_BINARY; the figures count plain bytes in both directions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "crypto/lzss.h"
#include "crypto/lzss_size.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Source {
    const Bytes* data = nullptr;
    std::size_t at = 0;
    std::uint64_t checksum = 0;  // keeps the output observable
    Bytes* keep = nullptr;
};

int Refill(void* context, std::uint8_t* buffer) {
    auto& source = *static_cast<Source*>(context);
    const std::size_t n = std::min(tarnel::kLzssBlockSize, source.data->size() - source.at);
    std::memcpy(buffer, source.data->data() + source.at, n);
    source.at += n;
    return static_cast<int>(n);
}

bool Flush(void* context, const std::uint8_t* data, std::size_t count) {
    auto& source = *static_cast<Source*>(context);
    if (source.keep != nullptr) {
        source.keep->insert(source.keep->end(), data, data + count);
    }
    if (count > 0) {
        source.checksum += data[0] + data[count - 1];
    }
    return true;
}

// Runs one whole pass and returns the checksum of the output.
std::uint64_t Run(tarnel::LzssResult (*run)(tarnel::LzssCodec&, const tarnel::LzssStreams&),
                  const Bytes& in, Bytes* keep = nullptr) {
    static auto* const codec = new tarnel::LzssCodec;
    static std::uint8_t input[tarnel::kLzssBlockSize];
    Source source{&in, 0, 0, keep};
    const tarnel::LzssStreams streams{Refill, Flush, &source, input};
    run(*codec, streams);
    tarnel::LzssFinish(*codec, streams);
    return source.checksum;
}

// The named file, read once; empty when the variable is unset or the file unreadable.
const Bytes& Corpus(const char* variable) {
    static std::vector<std::pair<std::string, std::unique_ptr<Bytes>>> loaded;
    for (const auto& [name, bytes] : loaded) {
        if (name == variable) {
            return *bytes;
        }
    }
    auto bytes = std::make_unique<Bytes>();
    if (const char* path = std::getenv(variable)) {
        if (std::FILE* file = std::fopen(path, "rb")) {
            std::uint8_t chunk[65536];
            std::size_t n;
            while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
                bytes->insert(bytes->end(), chunk, chunk + n);
            }
            std::fclose(file);
        }
    }
    loaded.emplace_back(variable, std::move(bytes));
    return *loaded.back().second;
}

const Bytes& Compressed(const char* variable) {
    static std::vector<std::pair<std::string, std::unique_ptr<Bytes>>> made;
    for (const auto& [name, bytes] : made) {
        if (name == variable) {
            return *bytes;
        }
    }
    auto bytes = std::make_unique<Bytes>();
    Run(tarnel::LzssCompress, Corpus(variable), bytes.get());
    made.emplace_back(variable, std::move(bytes));
    return *made.back().second;
}

void Compress(benchmark::State& state, const char* variable) {
    const Bytes& plain = Corpus(variable);
    if (plain.empty()) {
        state.SkipWithError((std::string(variable) + " does not name a readable file").c_str());
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(Run(tarnel::LzssCompress, plain));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(plain.size()));
}

void Decompress(benchmark::State& state, const char* variable) {
    const Bytes& plain = Corpus(variable);
    if (plain.empty()) {
        state.SkipWithError((std::string(variable) + " does not name a readable file").c_str());
        return;
    }
    const Bytes& stream = Compressed(variable);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Run(tarnel::LzssDecompress, stream));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(plain.size()));
}

// The exact-size pass of the encrypt job's stored-or-compressed decision, fed in 8192-byte
// blocks like the job feeds it.
void Size(benchmark::State& state, const Bytes& plain) {
    static auto* const sizer = new tarnel::LzssSizer;
    for (auto _ : state) {
        tarnel::LzssSizeStart(*sizer);
        for (std::size_t at = 0; at < plain.size(); at += tarnel::kLzssBlockSize) {
            tarnel::LzssSizeFeed(*sizer, plain.data() + at,
                                 std::min(tarnel::kLzssBlockSize, plain.size() - at));
        }
        benchmark::DoNotOptimize(tarnel::LzssSizeFinish(*sizer));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(plain.size()));
}

// 8 MiB that do not compress: what the size pass meets when it runs.
const Bytes& Incompressible() {
    static const Bytes bytes = [] {
        Bytes out(8u << 20);
        std::uint64_t state = 0x9E3779B97F4A7C15u;
        for (auto& b : out) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            b = static_cast<std::uint8_t>(state >> 56);
        }
        return out;
    }();
    return bytes;
}

void BM_LzssCompressRandom(benchmark::State& state) {
    const Bytes& plain = Incompressible();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Run(tarnel::LzssCompress, plain));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(plain.size()));
}
void BM_LzssSizeRandom(benchmark::State& state) {
    Size(state, Incompressible());
}
void BM_LzssSizeBinary(benchmark::State& state) {
    const Bytes& plain = Corpus("TARNEL_BENCH_BINARY");
    if (plain.empty()) {
        state.SkipWithError("TARNEL_BENCH_BINARY does not name a readable file");
        return;
    }
    Size(state, plain);
}

void BM_LzssCompressText(benchmark::State& state) {
    Compress(state, "TARNEL_BENCH_TEXT");
}
void BM_LzssCompressBinary(benchmark::State& state) {
    Compress(state, "TARNEL_BENCH_BINARY");
}
void BM_LzssDecompressText(benchmark::State& state) {
    Decompress(state, "TARNEL_BENCH_TEXT");
}
void BM_LzssDecompressBinary(benchmark::State& state) {
    Decompress(state, "TARNEL_BENCH_BINARY");
}

BENCHMARK(BM_LzssCompressText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzssCompressBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzssDecompressText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzssDecompressBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzssCompressRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzssSizeRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzssSizeBinary)->Unit(benchmark::kMillisecond);

}  // namespace
