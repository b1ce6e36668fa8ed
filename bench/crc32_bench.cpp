// CRC-32 over the 8192-byte data blocks the jobs use.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "crypto/crc32.h"

namespace {

constexpr std::size_t kBlockBytes = 8192;

void BM_Crc32(benchmark::State& state) {
    tarnel::Crc32BuildTable();
    std::vector<std::uint8_t> buffer(kBlockBytes);
    for (std::size_t n = 0; n < buffer.size(); ++n) {
        buffer[n] = static_cast<std::uint8_t>(n * 131);
    }
    std::uint32_t acc = tarnel::kCrc32Start;
    for (auto _ : state) {
        acc = tarnel::Crc32Update(acc, buffer.data(), buffer.size());
        benchmark::DoNotOptimize(acc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kBlockBytes));
}
BENCHMARK(BM_Crc32);

}  // namespace
