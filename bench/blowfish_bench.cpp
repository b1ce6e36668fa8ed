// Blowfish CBC throughput over the 8192-byte data blocks the jobs use.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "crypto/blowfish.h"

namespace {

constexpr std::size_t kBlockBytes = 8192;

struct Keyed {
    Keyed() : buffer(kBlockBytes) {
        const std::uint32_t key[5] = {0xDA39A3EE, 0x5E6B4B0D, 0x3255BFEF, 0x95601890, 0xAFD80709};
        for (int i = 0; i < 5; ++i) {
            cipher.K[i] = key[i];
        }
        tarnel::BlowfishSetup(cipher, 5);
        const std::uint8_t iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        tarnel::BlowfishSetChain(cipher, iv);
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            buffer[i] = static_cast<std::uint8_t>(i * 131);
        }
    }
    tarnel::BlowfishCipher cipher;
    std::vector<std::uint8_t> buffer;
};

void BM_BlowfishCbcEncrypt(benchmark::State& state) {
    Keyed k;
    for (auto _ : state) {
        tarnel::BlowfishCbcEncrypt(k.cipher, k.buffer.size(), k.buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kBlockBytes));
}
BENCHMARK(BM_BlowfishCbcEncrypt);

void BM_BlowfishCbcDecrypt(benchmark::State& state) {
    Keyed k;
    for (auto _ : state) {
        tarnel::BlowfishDecrypt(k.cipher, true, k.buffer.size(), k.buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kBlockBytes));
}
BENCHMARK(BM_BlowfishCbcDecrypt);

}  // namespace
