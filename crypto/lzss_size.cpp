#include "crypto/lzss_size.h"

#include <cstring>

#include "crypto/lzss.h"

namespace tarnel {
namespace {

constexpr std::uint64_t kNone = ~std::uint64_t{0};
// The compressor's trees hold the strings of the 4078 positions before the one it codes.
constexpr std::uint64_t kReach = static_cast<std::uint64_t>(kLzssN - kLzssF);
constexpr std::uint64_t kZeroFill = static_cast<std::uint64_t>(kLzssF);
constexpr std::size_t kRoom = LzssSizer::kKeep + LzssSizer::kSpan;

inline std::uint64_t Load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline std::uint32_t Hash(const std::uint8_t* p) {
    const std::uint32_t prefix =
        static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
    return (prefix * 2654435761u) >> (32 - LzssSizer::kHashBits);
}

// Common prefix of a and b, at most cap (cap <= 24) bytes.
inline std::uint64_t CommonPrefix(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t cap) {
    for (std::uint64_t at = 0; at < cap; at += 8) {
        const std::uint64_t diff = Load64(a + at) ^ Load64(b + at);
        if (diff != 0) {
            const std::uint64_t length =
                at + (static_cast<std::uint64_t>(__builtin_ctzll(diff)) >> 3);
            return length < cap ? length : cap;
        }
    }
    return cap;
}

class Parse {
  public:
    explicit Parse(LzssSizer& sizer) : s_(sizer) {}

    // Codes every position whose item is decided: with the whole look-ahead fed, or all of
    // them at the end of the input.
    void Run(bool final) {
        while (final ? s_.next < s_.end : s_.next + kZeroFill <= s_.end) {
            Code(s_.next);
        }
    }

  private:
    const std::uint8_t* At(std::uint64_t position) const {
        return s_.buffer + (position - s_.base);
    }

    void InsertUpTo(std::uint64_t limit) {
        for (; s_.inserted < limit; ++s_.inserted) {
            const std::uint64_t x = s_.inserted;
            if (x + 2 >= s_.end) {
                // Too near the end to start a match of three; no later position needs it.
                continue;
            }
            const std::uint32_t h = Hash(At(x));
            s_.previous[x & 4095u] = s_.head[h];
            s_.head[h] = x;
        }
    }

    void Code(std::uint64_t q) {
        InsertUpTo(q);
        const std::uint64_t left = s_.end - q;
        const std::uint64_t cap = left < kZeroFill ? left : kZeroFill;
        std::uint64_t best = 0;
        if (cap > static_cast<std::uint64_t>(kLzssThreshold)) {
            const std::uint8_t* key = At(q);
            for (std::uint64_t p = s_.head[Hash(key)]; p < q && q - p <= kReach;
                 p = s_.previous[p & 4095u]) {
                const std::uint64_t length = CommonPrefix(At(p), key, cap);
                if (length > best) {
                    best = length;
                    if (best == cap) {
                        break;
                    }
                }
            }
        }
        if (best <= static_cast<std::uint64_t>(kLzssThreshold)) {
            ++s_.literals;
            s_.next = q + 1;
        } else {
            ++s_.matches;
            s_.next = q + best;
        }
    }

    LzssSizer& s_;
};

// Drops what lies more than kKeep behind the next position, making room for new bytes.
void Shift(LzssSizer& sizer) {
    const std::uint64_t keepFrom =
        sizer.next > LzssSizer::kKeep ? sizer.next - LzssSizer::kKeep : 0;
    if (keepFrom <= sizer.base) {
        return;
    }
    const std::size_t kept = static_cast<std::size_t>(sizer.end - keepFrom);
    std::memmove(sizer.buffer, sizer.buffer + (keepFrom - sizer.base), kept);
    sizer.base = keepFrom;
}

}  // namespace

void LzssSizeStart(LzssSizer& sizer) {
    for (std::uint64_t& h : sizer.head) {
        h = kNone;
    }
    std::memset(sizer.buffer, 0, sizeof sizer.buffer);
    sizer.base = 0;
    // The ring's zero fill in front of the first byte: strings starting there are candidates
    // like any other.
    sizer.end = kZeroFill;
    sizer.next = kZeroFill;
    sizer.inserted = 0;
    sizer.literals = 0;
    sizer.matches = 0;
}

void LzssSizeFeed(LzssSizer& sizer, const std::uint8_t* data, std::size_t count) {
    Parse parse(sizer);
    while (count > 0) {
        std::size_t room = kRoom - static_cast<std::size_t>(sizer.end - sizer.base);
        if (room == 0) {
            Shift(sizer);
            room = kRoom - static_cast<std::size_t>(sizer.end - sizer.base);
        }
        const std::size_t take = count < room ? count : room;
        std::memcpy(sizer.buffer + (sizer.end - sizer.base), data, take);
        sizer.end += take;
        data += take;
        count -= take;
        parse.Run(false);
    }
}

std::uint64_t LzssSizeFinish(LzssSizer& sizer) {
    Parse(sizer).Run(true);
    const std::uint64_t items = sizer.literals + sizer.matches;
    return sizer.literals + 2 * sizer.matches + (items + 7) / 8;
}

}  // namespace tarnel
