#include "format/armour_codec.h"

#include <array>
#include <cstring>

namespace tarnel {

namespace {

// Two characters for each 12-bit half of a group.
constexpr std::array<char, 2 * 4096> kPairs = [] {
    std::array<char, 2 * 4096> pairs{};
    for (std::size_t v = 0; v < 4096; ++v) {
        pairs[2 * v] = kArmourAlphabet[v >> 6];
        pairs[2 * v + 1] = kArmourAlphabet[v & 63];
    }
    return pairs;
}();

// Each character's value already shifted into its place in the 24-bit group.
struct DecodeTables {
    std::uint32_t shifted[4][256];
};

constexpr DecodeTables kDecode = [] {
    DecodeTables t{};
    for (std::uint32_t v = 0; v < 64; ++v) {
        const auto c = static_cast<unsigned char>(kArmourAlphabet[v]);
        t.shifted[0][c] = v << 18;
        t.shifted[1][c] = v << 12;
        t.shifted[2][c] = v << 6;
        t.shifted[3][c] = v;
    }
    return t;
}();

inline void EncodeGroup(const std::uint8_t* b, char* out) {
    const std::uint32_t v = (std::uint32_t{b[0]} << 16) | (std::uint32_t{b[1]} << 8) | b[2];
    std::memcpy(out, &kPairs[2 * (v >> 12)], 2);
    std::memcpy(out + 2, &kPairs[2 * (v & 0xFFF)], 2);
}

inline void DecodeGroup(const char* c, std::uint8_t* out) {
    const std::uint32_t v = kDecode.shifted[0][static_cast<unsigned char>(c[0])] |
                            kDecode.shifted[1][static_cast<unsigned char>(c[1])] |
                            kDecode.shifted[2][static_cast<unsigned char>(c[2])] |
                            kDecode.shifted[3][static_cast<unsigned char>(c[3])];
    out[0] = static_cast<std::uint8_t>(v >> 16);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out[2] = static_cast<std::uint8_t>(v);
}

}  // namespace

void EncodeArmourGroup(const std::uint8_t* bytes, char* chars) {
    EncodeGroup(bytes, chars);
}

void DecodeArmourGroup(const char* chars, std::uint8_t* bytes) {
    DecodeGroup(chars, bytes);
}

void EncodeArmourLine(const std::uint8_t* bytes, char* chars) {
    for (std::size_t g = 0; g < 16; ++g) {
        EncodeGroup(bytes + 3 * g, chars + 4 * g);
    }
}

void DecodeArmourLine(const char* chars, std::size_t length, std::uint8_t* bytes) {
    if (length >= kArmourLineChars) {
        for (std::size_t g = 0; g < 16; ++g) {
            DecodeGroup(chars + 4 * g, bytes + 3 * g);
        }
        return;
    }
    char padded[kArmourLineChars];
    std::memcpy(padded, chars, length);
    std::memset(padded + length, '+', kArmourLineChars - length);
    for (std::size_t g = 0; g < 16; ++g) {
        DecodeGroup(padded + 4 * g, bytes + 3 * g);
    }
}

}  // namespace tarnel
