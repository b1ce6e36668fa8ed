// Password digest: SHA-1 (FIPS 180-1) and, behind a flag, SHA-0 (FIPS 180) over a text of at
// most 255 bytes, with the archive format's own padding rule for inputs of 184 bytes and more.
//
// Promises: ComputeDigest is a pure function of its input; its working copy of the text is
// zero-filled before it returns. BuildKeyText builds the exact byte string that every program
// hashes for an archive (password, optional upper-case folding of a-z, five salt bytes).
// Needs: nothing; no heap, no exceptions (the self-extracting stub links this).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnel {

// The five digest words H0..H4 and their 20-byte image: H4, H3, H2, H1, H0, each little-endian,
// which is the standard 20-byte digest read backwards.
struct PasswordDigest {
    std::uint32_t words[5];
    std::uint8_t DigestBytes[20];
};

// SHA-1 rotates each new word of the message schedule by one bit; SHA-0, the digest of version
// 1.0 archives, does not.
enum class DigestAlgorithm { Sha1, Sha0 };

// length is at most 255.
PasswordDigest ComputeDigest(DigestAlgorithm algorithm, const std::uint8_t* text,
                             std::size_t length);

// A length-prefixed text of at most 255 bytes.
struct KeyText {
    std::uint8_t length = 0;
    std::uint8_t bytes[255] = {};
};

// Password followed by the five salt bytes; a-z folded to upper case unless caseSensitive.
// A password longer than 250 bytes is cut so that the salt always fits.
void BuildKeyText(KeyText& out, const std::uint8_t* password, std::size_t passwordLength,
                  bool caseSensitive, const std::uint8_t salt[5]);

// Zero-fills a buffer in a way the compiler may not remove.
void SecureZero(void* buffer, std::size_t count);

}  // namespace tarnel
