#include "crypto/crc32.h"

#include <bit>
#include <cstring>

// The self-extracting stub defines TARNEL_CRC32_TABLES_ONLY: the processor test behind the
// carry-less path brings the C runtime's CPU model code, which would grow the stub past its size.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(TARNEL_CRC32_TABLES_ONLY)
#include <emmintrin.h>
#include <smmintrin.h>
#include <wmmintrin.h>
#define TARNEL_CRC32_CLMUL 1
#else
#define TARNEL_CRC32_CLMUL 0
#endif

namespace tarnel {

namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;

// Long inputs run as four independent streams of 256 bytes each, so that four table-lookup
// chains overlap instead of waiting on one another; the streams are joined by advancing the
// earlier ones over 256 zero bytes with the shift tables.
constexpr std::size_t kLaneBytes = 256;
constexpr std::size_t kLanes = 4;

struct Tables {
    // slice[k][b]: the register after byte b followed by k zero bytes (slicing-by-8).
    std::uint32_t slice[8][256];
    // shift[k][b]: the register value b << 8k advanced over kLaneBytes zero bytes.
    std::uint32_t shift[4][256];
};

constexpr Tables MakeTables() {
    Tables t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1u) != 0 ? (c >> 1) ^ kPolynomial : c >> 1;
        }
        t.slice[0][n] = c;
    }
    for (int k = 1; k < 8; ++k) {
        for (int n = 0; n < 256; ++n) {
            const std::uint32_t previous = t.slice[k - 1][n];
            t.slice[k][n] = (previous >> 8) ^ t.slice[0][previous & 0xFFu];
        }
    }

    // Advancing over zero bytes is linear in the register, so one pass per bit suffices.
    std::uint32_t basis[32] = {};
    for (int bit = 0; bit < 32; ++bit) {
        std::uint32_t r = 1u << bit;
        for (std::size_t n = 0; n < kLaneBytes; ++n) {
            r = t.slice[0][r & 0xFFu] ^ (r >> 8);
        }
        basis[bit] = r;
    }
    for (int k = 0; k < 4; ++k) {
        for (int value = 0; value < 256; ++value) {
            std::uint32_t x = 0;
            for (int bit = 0; bit < 8; ++bit) {
                if (((value >> bit) & 1) != 0) {
                    x ^= basis[8 * k + bit];
                }
            }
            t.shift[k][value] = x;
        }
    }
    return t;
}

constexpr Tables kTables = MakeTables();

inline std::uint32_t StepByte(std::uint32_t acc, std::uint8_t byte) {
    return kTables.slice[0][(acc ^ byte) & 0xFFu] ^ (acc >> 8);
}

inline std::uint32_t Step8(std::uint32_t acc, const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big) {
        w = __builtin_bswap64(w);
    }
    w ^= acc;
    const auto& s = kTables.slice;
    return s[7][w & 0xFFu] ^ s[6][(w >> 8) & 0xFFu] ^ s[5][(w >> 16) & 0xFFu] ^
           s[4][(w >> 24) & 0xFFu] ^ s[3][(w >> 32) & 0xFFu] ^ s[2][(w >> 40) & 0xFFu] ^
           s[1][(w >> 48) & 0xFFu] ^ s[0][w >> 56];
}

inline std::uint32_t ShiftOverLane(std::uint32_t acc) {
    const auto& s = kTables.shift;
    return s[0][acc & 0xFFu] ^ s[1][(acc >> 8) & 0xFFu] ^ s[2][(acc >> 16) & 0xFFu] ^
           s[3][acc >> 24];
}

#if TARNEL_CRC32_CLMUL

#define TARNEL_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

TARNEL_CLMUL_TARGET inline __m128i Load(const std::uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x folded over the distance whose constants k holds, plus next.
TARNEL_CLMUL_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// Carry-less multiplication folding (Gopal et al., "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ Instruction", Intel, 2009) in the bit-reflected domain: four
// 128-bit lanes fold over 64 bytes at a time, then into one lane, which folds over the rest
// 16 bytes at a time and is reduced to 32 bits (Barrett). The constants are x^n mod P for the
// fold distances, P itself and floor(x^64 / P), reflected. count >= 64, a multiple of 16.
TARNEL_CLMUL_TARGET std::uint32_t FoldClmul(std::uint32_t acc, const std::uint8_t* p,
                                            std::size_t count) {
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);

    __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(acc)));
    __m128i x2 = Load(p + 16);
    __m128i x3 = Load(p + 32);
    __m128i x4 = Load(p + 48);
    p += 64;
    count -= 64;
    for (; count >= 64; p += 64, count -= 64) {
        x1 = Fold(x1, k1k2, Load(p));
        x2 = Fold(x2, k1k2, Load(p + 16));
        x3 = Fold(x3, k1k2, Load(p + 32));
        x4 = Fold(x4, k1k2, Load(p + 48));
    }
    x1 = Fold(x1, k3k4, x2);
    x1 = Fold(x1, k3k4, x3);
    x1 = Fold(x1, k3k4, x4);
    for (; count >= 16; p += 16, count -= 16) {
        x1 = Fold(x1, k3k4, Load(p));
    }

    // 128 bits to 64, then to 32.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4),
                       _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

bool HasClmul() {
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

#endif

}  // namespace

void Crc32BuildTable() {
    // The tables are compile-time constants; nothing is left to build at run time.
}

std::uint32_t Crc32Update(std::uint32_t accumulator, const std::uint8_t* buffer,
                          std::size_t count) {
    std::uint32_t acc = accumulator;
    const std::uint8_t* p = buffer;
    std::size_t n = count;

#if TARNEL_CRC32_CLMUL
    if (n >= 64 && HasClmul()) {
        const std::size_t folded = n & ~std::size_t{15};
        acc = FoldClmul(acc, p, folded);
        p += folded;
        n -= folded;
    }
#endif
    while (n >= kLanes * kLaneBytes) {
        // Lanes 1 to 3 start from zero: the register is linear, so the contribution of the
        // bytes before a lane is added back when the lanes are joined.
        std::uint32_t a = acc;
        std::uint32_t b = 0;
        std::uint32_t c = 0;
        std::uint32_t d = 0;
        for (std::size_t offset = 0; offset < kLaneBytes; offset += 8) {
            a = Step8(a, p + offset);
            b = Step8(b, p + kLaneBytes + offset);
            c = Step8(c, p + 2 * kLaneBytes + offset);
            d = Step8(d, p + 3 * kLaneBytes + offset);
        }
        acc = ShiftOverLane(ShiftOverLane(ShiftOverLane(a) ^ b) ^ c) ^ d;
        p += kLanes * kLaneBytes;
        n -= kLanes * kLaneBytes;
    }
    for (; n >= 8; n -= 8, p += 8) {
        acc = Step8(acc, p);
    }
    for (; n > 0; --n, ++p) {
        acc = StepByte(acc, *p);
    }
    return acc;
}

}  // namespace tarnel
