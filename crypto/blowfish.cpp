#include "crypto/blowfish.h"

#include <cassert>

#ifndef TARNEL_BLOWFISH_SEED
#error "TARNEL_BLOWFISH_SEED must be defined by the build"
#endif

namespace tarnel {
namespace {

constexpr std::uint32_t kMultiplier = 134775813u;

using Boxes = std::uint32_t[4][256];

[[gnu::always_inline]] inline std::uint32_t F(const Boxes& S, std::uint32_t x) {
    return ((S[0][x >> 24] + S[1][(x >> 16) & 0xFF]) ^ S[2][(x >> 8) & 0xFF]) + S[3][x & 0xFF];
}

// The rounds are written out and the halves renamed instead of exchanged: the loop is the
// whole cost of the cipher, and one round depends on the last, so only fewer instructions help.
[[gnu::always_inline]] inline void Encrypt(const BlowfishTables& t, std::uint32_t& left,
                                           std::uint32_t& right) {
    const std::uint32_t* const P = t.P;
    const Boxes& S = t.S;
    std::uint32_t l = left ^ P[0];
    std::uint32_t r = right;
    r ^= F(S, l) ^ P[1];
    l ^= F(S, r) ^ P[2];
    r ^= F(S, l) ^ P[3];
    l ^= F(S, r) ^ P[4];
    r ^= F(S, l) ^ P[5];
    l ^= F(S, r) ^ P[6];
    r ^= F(S, l) ^ P[7];
    l ^= F(S, r) ^ P[8];
    r ^= F(S, l) ^ P[9];
    l ^= F(S, r) ^ P[10];
    r ^= F(S, l) ^ P[11];
    l ^= F(S, r) ^ P[12];
    r ^= F(S, l) ^ P[13];
    l ^= F(S, r) ^ P[14];
    r ^= F(S, l) ^ P[15];
    l ^= F(S, r) ^ P[16];
    left = r ^ P[17];
    right = l;
}

[[gnu::always_inline]] inline void Decrypt(const BlowfishTables& t, std::uint32_t& left,
                                           std::uint32_t& right) {
    const std::uint32_t* const P = t.P;
    const Boxes& S = t.S;
    std::uint32_t l = left ^ P[17];
    std::uint32_t r = right;
    r ^= F(S, l) ^ P[16];
    l ^= F(S, r) ^ P[15];
    r ^= F(S, l) ^ P[14];
    l ^= F(S, r) ^ P[13];
    r ^= F(S, l) ^ P[12];
    l ^= F(S, r) ^ P[11];
    r ^= F(S, l) ^ P[10];
    l ^= F(S, r) ^ P[9];
    r ^= F(S, l) ^ P[8];
    l ^= F(S, r) ^ P[7];
    r ^= F(S, l) ^ P[6];
    l ^= F(S, r) ^ P[5];
    r ^= F(S, l) ^ P[4];
    l ^= F(S, r) ^ P[3];
    r ^= F(S, l) ^ P[2];
    l ^= F(S, r) ^ P[1];
    left = r ^ P[0];
    right = l;
}

// CBC and ECB decryption have no dependence between blocks; two at a time keep the
// processor busy while each waits on its table loads.
[[gnu::always_inline]] inline void DecryptPair(const BlowfishTables& t, std::uint32_t& left0,
                                               std::uint32_t& right0, std::uint32_t& left1,
                                               std::uint32_t& right1) {
    const std::uint32_t* const P = t.P;
    const Boxes& S = t.S;
    std::uint32_t l0 = left0 ^ P[17];
    std::uint32_t l1 = left1 ^ P[17];
    std::uint32_t r0 = right0;
    std::uint32_t r1 = right1;
    r0 ^= F(S, l0) ^ P[16];
    r1 ^= F(S, l1) ^ P[16];
    l0 ^= F(S, r0) ^ P[15];
    l1 ^= F(S, r1) ^ P[15];
    r0 ^= F(S, l0) ^ P[14];
    r1 ^= F(S, l1) ^ P[14];
    l0 ^= F(S, r0) ^ P[13];
    l1 ^= F(S, r1) ^ P[13];
    r0 ^= F(S, l0) ^ P[12];
    r1 ^= F(S, l1) ^ P[12];
    l0 ^= F(S, r0) ^ P[11];
    l1 ^= F(S, r1) ^ P[11];
    r0 ^= F(S, l0) ^ P[10];
    r1 ^= F(S, l1) ^ P[10];
    l0 ^= F(S, r0) ^ P[9];
    l1 ^= F(S, r1) ^ P[9];
    r0 ^= F(S, l0) ^ P[8];
    r1 ^= F(S, l1) ^ P[8];
    l0 ^= F(S, r0) ^ P[7];
    l1 ^= F(S, r1) ^ P[7];
    r0 ^= F(S, l0) ^ P[6];
    r1 ^= F(S, l1) ^ P[6];
    l0 ^= F(S, r0) ^ P[5];
    l1 ^= F(S, r1) ^ P[5];
    r0 ^= F(S, l0) ^ P[4];
    r1 ^= F(S, l1) ^ P[4];
    l0 ^= F(S, r0) ^ P[3];
    l1 ^= F(S, r1) ^ P[3];
    r0 ^= F(S, l0) ^ P[2];
    r1 ^= F(S, l1) ^ P[2];
    l0 ^= F(S, r0) ^ P[1];
    l1 ^= F(S, r1) ^ P[1];
    left0 = r0 ^ P[0];
    left1 = r1 ^ P[0];
    right0 = l0;
    right1 = l1;
}

// Archives store blocks as little-endian words whatever the host; compilers turn these into
// single loads and stores on little-endian machines.
inline std::uint32_t LoadLe(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline void StoreLe(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

void KeySchedule(BlowfishCipher& cipher, std::uint8_t n) {
    assert(n >= 1 && n <= 5);
    BlowfishTables& t = cipher.tables;
    for (unsigned i = 0; i < 18; ++i) {
        t.P[i] ^= cipher.K[i % n];
    }
    std::uint32_t l = 0;
    std::uint32_t r = 0;
    for (unsigned i = 0; i < 18; i += 2) {
        Encrypt(t, l, r);
        t.P[i] = l;
        t.P[i + 1] = r;
    }
    for (auto& box : t.S) {
        for (unsigned j = 0; j < 256; j += 2) {
            Encrypt(t, l, r);
            box[j] = l;
            box[j + 1] = r;
        }
    }
    cipher.L = l;
    cipher.R = r;
}

// CBC decryption four blocks at a time: the table loads of a round of four independent blocks
// overlap. The rounds stay a loop: the stub carries this code too, and unrolled it would cost
// the stub 4 KB for a tenth more speed.
[[gnu::always_inline]] inline void DecryptFour(const BlowfishTables& t, std::uint32_t (&l)[4],
                                               std::uint32_t (&r)[4]) {
    const std::uint32_t* const P = t.P;
    const Boxes& S = t.S;
    for (int k = 0; k < 4; ++k) {
        l[k] ^= P[17];
    }
#pragma GCC unroll 1
    for (int round = 16; round >= 2; round -= 2) {
        for (int k = 0; k < 4; ++k) {
            r[k] ^= F(S, l[k]) ^ P[round];
        }
        for (int k = 0; k < 4; ++k) {
            l[k] ^= F(S, r[k]) ^ P[round - 1];
        }
    }
    for (int k = 0; k < 4; ++k) {
        const std::uint32_t left = r[k] ^ P[0];
        r[k] = l[k];
        l[k] = left;
    }
}

template <bool chained>
void DecryptBlocks(BlowfishCipher& cipher, std::size_t count, std::uint8_t* buffer) {
    const BlowfishTables& t = cipher.tables;
    std::uint32_t cl = cipher.chain[0];
    std::uint32_t cr = cipher.chain[1];
    for (; chained && count >= 32; count -= 32, buffer += 32) {
        std::uint32_t xl[4];
        std::uint32_t xr[4];
        std::uint32_t l[4];
        std::uint32_t r[4];
        for (int k = 0; k < 4; ++k) {
            xl[k] = l[k] = LoadLe(buffer + 8 * k);
            xr[k] = r[k] = LoadLe(buffer + 8 * k + 4);
        }
        DecryptFour(t, l, r);
        l[0] ^= cl;
        r[0] ^= cr;
        for (int k = 1; k < 4; ++k) {
            l[k] ^= xl[k - 1];
            r[k] ^= xr[k - 1];
        }
        for (int k = 0; k < 4; ++k) {
            StoreLe(buffer + 8 * k, l[k]);
            StoreLe(buffer + 8 * k + 4, r[k]);
        }
        cl = xl[3];
        cr = xr[3];
    }
    for (; count >= 16; count -= 16, buffer += 16) {
        const std::uint32_t xl0 = LoadLe(buffer);
        const std::uint32_t xr0 = LoadLe(buffer + 4);
        const std::uint32_t xl1 = LoadLe(buffer + 8);
        const std::uint32_t xr1 = LoadLe(buffer + 12);
        std::uint32_t l0 = xl0;
        std::uint32_t r0 = xr0;
        std::uint32_t l1 = xl1;
        std::uint32_t r1 = xr1;
        DecryptPair(t, l0, r0, l1, r1);
        if constexpr (chained) {
            l0 ^= cl;
            r0 ^= cr;
            l1 ^= xl0;
            r1 ^= xr0;
        }
        StoreLe(buffer, l0);
        StoreLe(buffer + 4, r0);
        StoreLe(buffer + 8, l1);
        StoreLe(buffer + 12, r1);
        cl = xl1;
        cr = xr1;
    }
    if (count >= 8) {
        const std::uint32_t xl = LoadLe(buffer);
        const std::uint32_t xr = LoadLe(buffer + 4);
        std::uint32_t l = xl;
        std::uint32_t r = xr;
        Decrypt(t, l, r);
        if constexpr (chained) {
            l ^= cl;
            r ^= cr;
        }
        StoreLe(buffer, l);
        StoreLe(buffer + 4, r);
        cl = xl;
        cr = xr;
    }
    cipher.chain[0] = cl;
    cipher.chain[1] = cr;
}

}  // namespace

void BlowfishStartTables(BlowfishTables& tables, std::uint32_t seed) {
    std::uint32_t x = seed;
    for (auto& p : tables.P) {
        x = x * kMultiplier + 1;
        p = x;
    }
    for (auto& box : tables.S) {
        for (auto& s : box) {
            x = x * kMultiplier + 1;
            s = x;
        }
    }
}

std::uint32_t BlowfishSeed() {
    return TARNEL_BLOWFISH_SEED;
}

void BlowfishSetup(BlowfishCipher& cipher, std::uint8_t n) {
    BlowfishStartTables(cipher.tables, BlowfishSeed());
    KeySchedule(cipher, n);
}

void BlowfishSetupFrom(BlowfishCipher& cipher, const BlowfishTables& start, std::uint8_t n) {
    if (&start != &cipher.tables) {
        cipher.tables = start;
    }
    KeySchedule(cipher, n);
}

void BlowfishEncryptBlock(BlowfishCipher& cipher) {
    Encrypt(cipher.tables, cipher.L, cipher.R);
}

void BlowfishDecryptBlock(BlowfishCipher& cipher) {
    Decrypt(cipher.tables, cipher.L, cipher.R);
}

void BlowfishSetChain(BlowfishCipher& cipher, const std::uint8_t iv[8]) {
    cipher.chain[0] = LoadLe(iv);
    cipher.chain[1] = LoadLe(iv + 4);
}

void BlowfishCbcEncrypt(BlowfishCipher& cipher, std::size_t count, std::uint8_t* buffer) {
    const BlowfishTables& t = cipher.tables;
    std::uint32_t l = cipher.chain[0];
    std::uint32_t r = cipher.chain[1];
    for (std::uint8_t* const end = buffer + (count & ~std::size_t{7}); buffer != end; buffer += 8) {
        l ^= LoadLe(buffer);
        r ^= LoadLe(buffer + 4);
        Encrypt(t, l, r);
        StoreLe(buffer, l);
        StoreLe(buffer + 4, r);
    }
    cipher.chain[0] = l;
    cipher.chain[1] = r;
}

void BlowfishDecrypt(BlowfishCipher& cipher, bool chained, std::size_t count,
                     std::uint8_t* buffer) {
    if (chained) {
        DecryptBlocks<true>(cipher, count, buffer);
    } else {
        DecryptBlocks<false>(cipher, count, buffer);
    }
}

std::uint16_t BlowfishCheckValue(BlowfishCipher& cipher, const std::uint8_t archiveIv[8]) {
    BlowfishSetChain(cipher, archiveIv);
    std::uint8_t block[8] = {};
    BlowfishCbcEncrypt(cipher, sizeof block, block);
    return static_cast<std::uint16_t>(block[6] << 8 | block[7]);
}

}  // namespace tarnel
