// Blowfish variant: 16-round Blowfish whose start tables come from a linear congruential
// generator (seed TARNEL_BLOWFISH_SEED), keyed with 1 to 5 32-bit words, blocks loaded as two
// little-endian words. CBC encryption, CBC and ECB decryption over buffers.
//
// Promises: encryption and decryption leave `chain` holding the last ciphertext block, so
// consecutive calls continue one chain; a count that is not a multiple of 8 leaves the last
// count mod 8 bytes untouched. Each BlowfishCipher is independent.
// Needs: nothing; no heap, no exceptions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnel {

struct BlowfishTables {
    std::uint32_t P[18];
    std::uint32_t S[4][256];
};

struct BlowfishCipher {
    BlowfishTables tables = {};
    std::uint32_t K[5] = {};      // key words K[1..5] of the description, set before set-up
    std::uint32_t chain[2] = {};  // CBC chaining value: [0] is L (bytes 0-3), [1] is R (4-7)
    std::uint32_t L = 0;
    std::uint32_t R = 0;
};

// The start tables from the generator with the given seed (1042 steps).
void BlowfishStartTables(BlowfishTables& tables, std::uint32_t seed);
// The seed this build was configured with.
std::uint32_t BlowfishSeed();

// Builds P and S from this build's start tables and key words K[0 .. n-1] (1 <= n <= 5).
void BlowfishSetup(BlowfishCipher& cipher, std::uint8_t n);
// The same key schedule from given start tables (for known-answer tests with the published ones).
void BlowfishSetupFrom(BlowfishCipher& cipher, const BlowfishTables& start, std::uint8_t n);

void BlowfishEncryptBlock(BlowfishCipher& cipher);  // transforms L, R in place
void BlowfishDecryptBlock(BlowfishCipher& cipher);

// Sets chain from 8 bytes (bytes 0-3 little-endian into chain[0], 4-7 into chain[1]).
void BlowfishSetChain(BlowfishCipher& cipher, const std::uint8_t iv[8]);
// Encrypts count / 8 blocks in place in CBC mode.
void BlowfishCbcEncrypt(BlowfishCipher& cipher, std::size_t count, std::uint8_t* buffer);
// Decrypts count / 8 blocks in place: CBC through chain when chained, else ECB. Either way
// chain ends holding the last ciphertext block (unchanged when count < 8).
void BlowfishDecrypt(BlowfishCipher& cipher, bool chained, std::size_t count, std::uint8_t* buffer);

// The archive's password check value: chain := archiveIv, CBC-encrypt 8 zero bytes,
// 256 * C6 + C7. The cipher must be set up with the five digest words. The tables stay as they
// are and chain is left holding that one ciphertext block, so the cipher stays usable.
std::uint16_t BlowfishCheckValue(BlowfishCipher& cipher, const std::uint8_t archiveIv[8]);

}  // namespace tarnel
