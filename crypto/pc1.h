// PC1 stream cipher: the RC4 key schedule and generator over a 10-byte key (five public bytes
// from an archive IV, five secret bytes from the password digest). Also the overwrite-data
// generator of every wiper.
//
// Promises: the keystream equals RC4's for the same ten key bytes; Pc1Init drops nothing;
// a count of 0 leaves the buffer and the generator untouched. Each Pc1Cipher is independent, so
// the decrypt side and the encrypt side each keep their own.
// Needs: nothing; no heap, no exceptions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnel {

struct Pc1Cipher {
    std::uint8_t key[10] = {};  // [0..4] public (IV bytes 0-4), [5..9] secret (DigestBytes 0-4)
    std::uint8_t S[256] = {};
    std::uint8_t i = 0;
    std::uint8_t j = 0;
};

// Runs the key schedule on the ten key bytes as they stand; i = j = 0 afterwards.
void Pc1Init(Pc1Cipher& cipher);
std::uint8_t Pc1NextByte(Pc1Cipher& cipher);
// Writes count keystream bytes into buffer[0 .. count-1].
void Pc1Fill(Pc1Cipher& cipher, std::uint8_t* buffer, std::size_t count);
// XORs count keystream bytes into buffer[0 .. count-1]; encryption and decryption alike.
void Pc1Xor(Pc1Cipher& cipher, std::uint8_t* buffer, std::size_t count);

// Archive keying helpers.
// Sets key[0..4] from iv[0..4] and runs Pc1Init; the secret half stays as it is.
void Pc1Rekey(Pc1Cipher& cipher, const std::uint8_t iv[8]);
// Sets the secret half key[5..9] from DigestBytes[0..4].
void Pc1SetSecret(Pc1Cipher& cipher, const std::uint8_t digestBytes[20]);
// The archive's password check value: key with archiveIv, drop 10 000 bytes, k1 + 256 * k2.
std::uint16_t Pc1CheckValue(Pc1Cipher& cipher, const std::uint8_t archiveIv[8]);

}  // namespace tarnel
