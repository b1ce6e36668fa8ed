#include "crypto/pc1.h"

#include <bit>
#include <cstring>

namespace tarnel {

namespace {

// Below this count the copy of S into a word table and back costs more than it saves.
constexpr std::size_t kWideThreshold = 64;

enum class Mode { kFill, kXor };

template <Mode mode>
void RunNarrow(Pc1Cipher& cipher, std::uint8_t* buffer, std::size_t count) {
    std::uint8_t* S = cipher.S;
    std::uint8_t i = cipher.i;
    std::uint8_t j = cipher.j;
    for (std::size_t n = 0; n < count; ++n) {
        ++i;
        const std::uint8_t si = S[i];
        j = static_cast<std::uint8_t>(j + si);
        const std::uint8_t sj = S[j];
        S[i] = sj;
        S[j] = si;
        const std::uint8_t k = S[static_cast<std::uint8_t>(si + sj)];
        if constexpr (mode == Mode::kXor) {
            buffer[n] ^= k;
        } else {
            buffer[n] = k;
        }
    }
    cipher.i = i;
    cipher.j = j;
}

// The same generator over a word-sized copy of S: word loads and stores avoid the partial
// register merges of byte accesses, and eight keystream bytes are gathered into one 64-bit
// word so that the buffer is touched once per eight bytes (about twice the speed of the byte
// loop on x86-64).
template <Mode mode>
void RunWide(Pc1Cipher& cipher, std::uint8_t* buffer, std::size_t count) {
    std::uint32_t S[256];
    for (int n = 0; n < 256; ++n) {
        S[n] = cipher.S[n];
    }
    std::uint8_t i = cipher.i;
    std::uint8_t j = cipher.j;

    auto next = [&]() -> std::uint64_t {
        ++i;
        const std::uint32_t si = S[i];
        j = static_cast<std::uint8_t>(j + si);
        const std::uint32_t sj = S[j];
        S[i] = sj;
        S[j] = si;
        return S[static_cast<std::uint8_t>(si + sj)];
    };

    std::size_t n = 0;
    for (; n + 8 <= count; n += 8) {
        std::uint64_t stream = next();
        stream |= next() << 8;
        stream |= next() << 16;
        stream |= next() << 24;
        stream |= next() << 32;
        stream |= next() << 40;
        stream |= next() << 48;
        stream |= next() << 56;
        // Byte 0 of the buffer takes the first keystream byte: little-endian order.
        if constexpr (std::endian::native == std::endian::big) {
            stream = __builtin_bswap64(stream);
        }
        if constexpr (mode == Mode::kXor) {
            std::uint64_t word;
            std::memcpy(&word, buffer + n, 8);
            stream ^= word;
        }
        std::memcpy(buffer + n, &stream, 8);
    }
    for (; n < count; ++n) {
        const auto k = static_cast<std::uint8_t>(next());
        if constexpr (mode == Mode::kXor) {
            buffer[n] ^= k;
        } else {
            buffer[n] = k;
        }
    }

    for (int m = 0; m < 256; ++m) {
        cipher.S[m] = static_cast<std::uint8_t>(S[m]);
    }
    cipher.i = i;
    cipher.j = j;
}

template <Mode mode>
void Run(Pc1Cipher& cipher, std::uint8_t* buffer, std::size_t count) {
    if (count >= kWideThreshold) {
        RunWide<mode>(cipher, buffer, count);
    } else {
        RunNarrow<mode>(cipher, buffer, count);
    }
}

}  // namespace

void Pc1Init(Pc1Cipher& cipher) {
    std::uint8_t* S = cipher.S;
    for (int n = 0; n < 256; ++n) {
        S[n] = static_cast<std::uint8_t>(n);
    }
    std::uint8_t j = 0;
    for (int n = 0; n < 256; ++n) {
        const std::uint8_t sn = S[n];
        j = static_cast<std::uint8_t>(j + sn + cipher.key[n % 10]);
        S[n] = S[j];
        S[j] = sn;
    }
    cipher.i = 0;
    cipher.j = 0;
}

std::uint8_t Pc1NextByte(Pc1Cipher& cipher) {
    std::uint8_t k;
    RunNarrow<Mode::kFill>(cipher, &k, 1);
    return k;
}

void Pc1Fill(Pc1Cipher& cipher, std::uint8_t* buffer, std::size_t count) {
    Run<Mode::kFill>(cipher, buffer, count);
}

void Pc1Xor(Pc1Cipher& cipher, std::uint8_t* buffer, std::size_t count) {
    Run<Mode::kXor>(cipher, buffer, count);
}

void Pc1Rekey(Pc1Cipher& cipher, const std::uint8_t iv[8]) {
    // Only the first five IV bytes key the cipher; the IV is eight bytes for the block cipher.
    std::memcpy(cipher.key, iv, 5);
    Pc1Init(cipher);
}

void Pc1SetSecret(Pc1Cipher& cipher, const std::uint8_t digestBytes[20]) {
    std::memcpy(cipher.key + 5, digestBytes, 5);
}

std::uint16_t Pc1CheckValue(Pc1Cipher& cipher, const std::uint8_t archiveIv[8]) {
    Pc1Rekey(cipher, archiveIv);
    // Dropping the first 10 000 bytes keeps the check value clear of the weak start of the
    // RC4 keystream; the count is fixed by the archive format.
    std::uint8_t discard[500];
    for (int n = 0; n < 20; ++n) {
        Pc1Fill(cipher, discard, sizeof discard);
    }
    const std::uint8_t k1 = Pc1NextByte(cipher);
    const std::uint8_t k2 = Pc1NextByte(cipher);
    return static_cast<std::uint16_t>(k1 + 256 * k2);
}

}  // namespace tarnel
