#include "crypto/digest.h"

#include <cstring>

namespace tarnel {

namespace {

constexpr std::uint32_t kInitial[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u,
                                       0xC3D2E1F0u};

constexpr std::uint32_t Rotl(std::uint32_t value, int bits) {
    return (value << bits) | (value >> (32 - bits));
}

void Compress(std::uint32_t h[5], const std::uint8_t* block, bool rotate) {
    std::uint32_t w[80];
    for (int t = 0; t < 16; ++t) {
        const std::uint8_t* p = block + 4 * t;
        w[t] = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
               (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
    }
    for (int t = 16; t < 80; ++t) {
        const std::uint32_t x = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
        // The one-bit rotation is all that separates SHA-1 from SHA-0.
        w[t] = rotate ? Rotl(x, 1) : x;
    }

    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
        std::uint32_t f;
        std::uint32_t k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (t < 60) {
            f = (b & d) | (c & (b | d));
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const std::uint32_t temp = Rotl(a, 5) + f + e + w[t] + k;
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = temp;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;

    SecureZero(w, sizeof w);
}

}  // namespace

PasswordDigest ComputeDigest(DigestAlgorithm algorithm, const std::uint8_t* text,
                             std::size_t length) {
    const bool rotate = algorithm == DigestAlgorithm::Sha1;
    if (length > 255) {
        length = 255;
    }
    // The padded copy mirrors a length-prefixed string of 255 bytes plus room up to three blocks.
    std::uint8_t copy[256] = {};
    if (length > 0) {
        std::memcpy(copy, text, length);
    }
    // A full 255-byte string has no room for the end marker, so it is lost, as in archives
    // written by earlier versions.
    if (length < 255) {
        copy[length] = 0x80;
    }

    // The length field is 16 bits wide and written over whatever stands in the last two bytes
    // of the final block; for inputs of 184 bytes and more this deliberately departs from
    // FIPS 180 so that the password check matches existing archives.
    const auto bits = static_cast<std::uint16_t>(8 * length);
    std::size_t blocks;
    if (bits < 448) {
        blocks = 1;
    } else if (bits < 960) {
        blocks = 2;
    } else {
        blocks = 3;
    }
    copy[64 * blocks - 2] = static_cast<std::uint8_t>(bits >> 8);
    copy[64 * blocks - 1] = static_cast<std::uint8_t>(bits);

    PasswordDigest digest{};
    std::memcpy(digest.words, kInitial, sizeof kInitial);
    for (std::size_t n = 0; n < blocks; ++n) {
        Compress(digest.words, copy + 64 * n, rotate);
    }

    for (int word = 0; word < 5; ++word) {
        const std::uint32_t value = digest.words[4 - word];
        for (int byte = 0; byte < 4; ++byte) {
            digest.DigestBytes[4 * word + byte] = static_cast<std::uint8_t>(value >> (8 * byte));
        }
    }

    SecureZero(copy, sizeof copy);
    return digest;
}

void BuildKeyText(KeyText& out, const std::uint8_t* password, std::size_t passwordLength,
                  bool caseSensitive, const std::uint8_t salt[5]) {
    if (passwordLength > 250) {
        passwordLength = 250;
    }
    for (std::size_t n = 0; n < passwordLength; ++n) {
        std::uint8_t c = password[n];
        // Only ASCII letters fold: accented and other bytes must hash the same in every program.
        if (!caseSensitive && c >= 'a' && c <= 'z') {
            c = static_cast<std::uint8_t>(c - ('a' - 'A'));
        }
        out.bytes[n] = c;
    }
    std::memcpy(out.bytes + passwordLength, salt, 5);
    out.length = static_cast<std::uint8_t>(passwordLength + 5);
    // Leave no stale bytes of an earlier, longer password behind the new text.
    SecureZero(out.bytes + out.length, sizeof out.bytes - out.length);
}

void SecureZero(void* buffer, std::size_t count) {
    // A volatile store cannot be dropped as dead even when the buffer is never read again.
    volatile auto* p = static_cast<volatile std::uint8_t*>(buffer);
    for (std::size_t n = 0; n < count; ++n) {
        p[n] = 0;
    }
}

}  // namespace tarnel
