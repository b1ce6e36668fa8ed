// PC1 keystream XORed over the 8192-byte data blocks the jobs use.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "crypto/pc1.h"

namespace {

constexpr std::size_t kBlockBytes = 8192;

void BM_Pc1(benchmark::State& state) {
    tarnel::Pc1Cipher cipher;
    for (std::uint8_t n = 0; n < 10; ++n) {
        cipher.key[n] = static_cast<std::uint8_t>(n + 1);
    }
    tarnel::Pc1Init(cipher);
    std::vector<std::uint8_t> buffer(kBlockBytes);
    for (std::size_t n = 0; n < buffer.size(); ++n) {
        buffer[n] = static_cast<std::uint8_t>(n * 131);
    }
    for (auto _ : state) {
        tarnel::Pc1Xor(cipher, buffer.data(), buffer.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kBlockBytes));
}
BENCHMARK(BM_Pc1);

}  // namespace
