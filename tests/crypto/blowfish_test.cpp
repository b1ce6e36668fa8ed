#include "crypto/blowfish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <ios>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "blowfish_pi_tables.h"
#include "support/test_data.h"

namespace tarnel {
namespace {

using testing_support::RandomBytes;
using Bytes = std::vector<std::uint8_t>;

// Loads four bytes as a little-endian word: 10 32 54 76 gives 0x76543210. The widening to 32 bits
// comes before the shift, because a plain uint8_t would promote to signed int and a top byte of
// 0x80 or more would be shifted into the sign bit.
std::uint32_t Le(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// Reverses every 4-byte group: little-endian word loading of the result is big-endian loading
// of the original, which turns the buffer routines into the published (big-endian) cipher.
void SwapWords(std::uint8_t* p, std::size_t n) {
    // A tail of n mod 4 bytes stays as it is. A second call restores the original order, which is
    // how results are brought back for comparison.
    for (std::size_t i = 0; i + 4 <= n; i += 4) {
        std::reverse(p + i, p + i + 4);
    }
}

// ---- Known answers: the published start tables, big-endian blocks ----

// Eric Young's ECB test data for 8-byte keys (schneier.com, vectors.txt), as big-endian numbers.
struct EcbVector {
    // The high half of a number goes to the first word and the low half to the second: key
    // 0x0123456789ABCDEF becomes K[0] = 0x01234567 and K[1] = 0x89ABCDEF.
    std::uint64_t key;
    std::uint64_t clear;
    std::uint64_t cipher;
};
constexpr EcbVector kEcbVectors[] = {
    {0x0000000000000000, 0x0000000000000000, 0x4EF997456198DD78},
    {0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 0x51866FD5B85ECB8A},
    {0x3000000000000000, 0x1000000000000001, 0x7D856F9A613063F2},
    {0x1111111111111111, 0x1111111111111111, 0x2466DD878B963C9D},
    {0x0123456789ABCDEF, 0x1111111111111111, 0x61F9C3802281B096},
    {0x1111111111111111, 0x0123456789ABCDEF, 0x7D0CC630AFDA1EC7},
    {0xFEDCBA9876543210, 0x0123456789ABCDEF, 0x0ACEAB0FC6A0A28D},
    {0x7CA110454A1A6E57, 0x01A1D6D039776742, 0x59C68245EB05282B},
    {0x0131D9619DC1376E, 0x5CD54CA83DEF57DA, 0xB1B8CC0B250F09A0},
    {0x07A1133E4A0B2686, 0x0248D43806F67172, 0x1730E5778BEA1DA4},
    {0x3849674C2602319E, 0x51454B582DDF440A, 0xA25E7856CF2651EB},
    {0x04B915BA43FEB5B6, 0x42FD443059577FA2, 0x353882B109CE8F1A},
    {0x0113B970FD34F2CE, 0x059B5E0851CF143A, 0x48F4D0884C379918},
    {0x0170F175468FB5E6, 0x0756D8E0774761D2, 0x432193B78951FC98},
    {0x43297FAD38E373FE, 0x762514B829BF486A, 0x13F04154D69D1AE5},
    {0x07A7137045DA2A16, 0x3BDD119049372802, 0x2EEDDA93FFD39C79},
    {0x04689104C2FD3B2F, 0x26955F6835AF609A, 0xD887E0393C2DA6E3},
    {0x37D06BB516CB7546, 0x164D5E404F275232, 0x5F99D04F5B163969},
    {0x1F08260D1AC2465E, 0x6B056E18759F5CCA, 0x4A057A3B24D3977B},
    {0x584023641ABA6176, 0x004BD6EF09176062, 0x452031C1E4FADA8E},
    {0x025816164629B007, 0x480D39006EE762F2, 0x7555AE39F59B87BD},
    {0x49793EBC79B3258F, 0x437540C8698F3CFA, 0x53C55F9CB49FC019},
    {0x4FB05E1515AB73A7, 0x072D43A077075292, 0x7A8E7BFA937E89A3},
    {0x49E95D6D4CA229BF, 0x02FE55778117F12A, 0xCF9C5D7A4986ADB5},
    {0x018310DC409B26D6, 0x1D9D5C5018F728C2, 0xD1ABB290658BC778},
    {0x1C587F1C13924FEF, 0x305532286D6F295A, 0x55CB3774D13EF201},
    {0x0101010101010101, 0x0123456789ABCDEF, 0xFA34EC4847B268B2},
    {0x1F1F1F1F0E0E0E0E, 0x0123456789ABCDEF, 0xA790795108EA3CAE},
    {0xE0FEE0FEF1FEF1FE, 0x0123456789ABCDEF, 0xC39E072D9FAC631D},
    {0x0000000000000000, 0xFFFFFFFFFFFFFFFF, 0x014933E0CDAFF6E4},
    {0xFFFFFFFFFFFFFFFF, 0x0000000000000000, 0xF21E9A77B71C49BC},
    {0x0123456789ABCDEF, 0x0000000000000000, 0x245946885754369A},
    {0xFEDCBA9876543210, 0xFFFFFFFFFFFFFFFF, 0x6B5C5A9C5D9E0A5A},
};

std::uint32_t Hi(std::uint64_t v) {
    return static_cast<std::uint32_t>(v >> 32);
}
std::uint32_t Lo(std::uint64_t v) {
    return static_cast<std::uint32_t>(v);
}

// Works on numbers in L and R directly, so no byte order is involved and a failure here points at
// the key setup or the rounds rather than at buffer loading.
TEST(BlowfishKnownAnswer, EcbVectorsWithEightByteKeys) {
    for (const auto& v : kEcbVectors) {
        SCOPED_TRACE(testing::Message() << std::hex << "key " << v.key);
        BlowfishCipher c;
        c.K[0] = Hi(v.key);
        c.K[1] = Lo(v.key);
        // Reads the key from K, so both words must be in place before this call. The 2 is the key
        // length in words, not bytes.
        BlowfishSetupFrom(c, test::kBlowfishPiTables, 2);
        c.L = Hi(v.clear);
        c.R = Lo(v.clear);
        BlowfishEncryptBlock(c);
        EXPECT_EQ(c.L, Hi(v.cipher));
        EXPECT_EQ(c.R, Lo(v.cipher));
        // Starts from the L and R that encryption just left, so it also proves that the two halves
        // come out in the order decryption takes them in.
        BlowfishDecryptBlock(c);
        EXPECT_EQ(c.L, Hi(v.clear));
        EXPECT_EQ(c.R, Lo(v.clear));
    }
}

// set_key test data of the same file: clear block FEDCBA9876543210, key the first bytes of
// F0E1D2C3B4A5968778695A4B3C2D1E0F00112233..., at the lengths that are whole key words.
TEST(BlowfishKnownAnswer, KeyLengthsOfOneToFiveWords) {
    constexpr std::uint32_t kKeyWords[5] = {0xF0E1D2C3, 0xB4A59687, 0x78695A4B, 0x3C2D1E0F,
                                            0x00112233};
    // Entry n - 1 belongs to a key of n words, so the one-word key F0E1D2C3 must give BE1E6394 in
    // L and 08640F05 in R.
    constexpr std::uint64_t kCipher[5] = {0xBE1E639408640F05, 0xE87A244E2CC85E82,
                                          0x9409DA87A90F6BF2, 0x93142887EE3BE15C,
                                          0x10851C0E3858DA9F};
    for (std::uint8_t n = 1; n <= 5; ++n) {
        // The braces turn n into an int; streamed as a uint8_t it would print as a character.
        SCOPED_TRACE(testing::Message() << "N = " << int{n});
        BlowfishCipher c;
        // Words beyond N must not take part.
        std::fill(std::begin(c.K), std::end(c.K), 0xA5A5A5A5u);
        // Overwrites only the first n filler words. With n = 2, K starts F0E1D2C3, B4A59687,
        // A5A5A5A5, so a setup that read a third word would miss the expected cipher block.
        std::copy(kKeyWords, kKeyWords + n, c.K);
        BlowfishSetupFrom(c, test::kBlowfishPiTables, n);
        c.L = 0xFEDCBA98;
        c.R = 0x76543210;
        BlowfishEncryptBlock(c);
        EXPECT_EQ(c.L, Hi(kCipher[n - 1]));
        EXPECT_EQ(c.R, Lo(kCipher[n - 1]));
    }
}

// The chaining mode test data of the same file, run through the buffer routines with every
// word byte-swapped, so the routines' own CBC chaining is checked against the published one.
TEST(BlowfishKnownAnswer, CbcVectorThroughBufferRoutines) {
    constexpr std::uint8_t kIv[8] = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    constexpr char kText[] = "7654321 Now is the time for ";  // 29 bytes with the NUL
    constexpr std::uint8_t kCipher[32] = {0x6B, 0x77, 0xB4, 0xD6, 0x30, 0x06, 0xDE, 0xE6,
                                          0x05, 0xB1, 0x56, 0xE2, 0x74, 0x03, 0x97, 0x93,
                                          0x58, 0xDE, 0xB9, 0xE7, 0x15, 0x46, 0x16, 0xD9,
                                          0x59, 0xF1, 0x65, 0x2B, 0xD5, 0xFF, 0x92, 0xCC};
    BlowfishCipher c;
    const std::uint32_t key[4] = {0x01234567, 0x89ABCDEF, 0xF0E1D2C3, 0xB4A59687};
    std::copy(key, key + 4, c.K);
    BlowfishSetupFrom(c, test::kBlowfishPiTables, 4);

    std::uint8_t iv[8];
    std::memcpy(iv, kIv, 8);
    SwapWords(iv, 8);
    // Zero fill supplies the padding: the text with its NUL takes 29 bytes, and the 3 left over
    // complete the fourth block.
    std::uint8_t buf[32] = {};
    std::memcpy(buf, kText, sizeof kText);
    // Swaps the full 32 bytes, padding included, because byte 28 shares a word with the padding
    // and has to move with it.
    SwapWords(buf, 32);

    BlowfishSetChain(c, iv);
    BlowfishCbcEncrypt(c, 32, buf);
    // The swap back is done on a copy, as buf must keep the byte order of the routines for the
    // decryption below.
    Bytes swapped(buf, buf + 32);
    SwapWords(swapped.data(), 32);
    EXPECT_EQ(swapped, Bytes(kCipher, kCipher + 32));

    // Encryption left the last ciphertext block in the chain, so without this reload the first
    // block would decrypt to the wrong text.
    BlowfishSetChain(c, iv);
    BlowfishDecrypt(c, true, 32, buf);
    SwapWords(buf, 32);
    Bytes expected(32, 0);
    std::memcpy(expected.data(), kText, sizeof kText);
    EXPECT_EQ(Bytes(buf, buf + 32), expected);
}

// ---- The system's cipher: generated tables, little-endian blocks ----

TEST(BlowfishStartTables, FollowTheGeneratorInOrder) {
    // Arithmetic wraps at 32 bits: from this seed the first step gives 0x12345678 * 134775813 + 1
    // = 0xFB5B9059 mod 2^32, which must be P[0].
    const std::uint32_t seed = 0x12345678;
    BlowfishTables t;
    BlowfishStartTables(t, seed);
    // The table holds each new state, never the seed itself.
    std::uint32_t x = seed;
    auto next = [&x] { return x = x * 134775813u + 1; };
    for (int i = 0; i < 18; ++i) {
        // One sequence runs through the 18 P words and then the four S boxes, 1042 values in all,
        // so the order of these loops is part of the check. ASSERT stops at the first mismatch,
        // since one skipped or extra step would shift the values after it.
        ASSERT_EQ(t.P[i], next()) << "P[" << i << "]";
    }
    for (int b = 0; b < 4; ++b) {
        for (int j = 0; j < 256; ++j) {
            ASSERT_EQ(t.S[b][j], next()) << "S" << b + 1 << "[" << j << "]";
        }
    }
    BlowfishTables other;
    BlowfishStartTables(other, seed + 1);
    // Neighbouring seeds cannot collide here: the two P[0] values differ by the multiplier,
    // 134775813, mod 2^32.
    EXPECT_NE(other.P[0], t.P[0]);
}

// Ties the two setup paths together: BlowfishSetup must equal generating tables from
// BlowfishSeed() and passing them to BlowfishSetupFrom. The seed is queried, not written down, so
// the test holds whatever its value is.
TEST(BlowfishSetup, UsesTheStartTablesOfThisBuildsSeed) {
    BlowfishCipher fromSeed;
    BlowfishCipher fromTables;
    const std::uint32_t key[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::copy(key, key + 5, fromSeed.K);
    std::copy(key, key + 5, fromTables.K);
    BlowfishSetup(fromSeed, 5);
    BlowfishTables start;
    BlowfishStartTables(start, BlowfishSeed());
    BlowfishSetupFrom(fromTables, start, 5);
    EXPECT_EQ(std::memcmp(&fromSeed.tables, &fromTables.tables, sizeof(BlowfishTables)), 0);
}

// Every key word up to N changes the tables, none beyond N does: K[((i - 1) mod N) + 1].
TEST(BlowfishSetup, UsesExactlyTheFirstNKeyWords) {
    const std::uint32_t key[5] = {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10, 0x11121314};
    for (std::uint8_t n = 1; n <= 5; ++n) {
        BlowfishCipher base;
        std::copy(key, key + 5, base.K);
        BlowfishSetup(base, n);
        for (int w = 0; w < 5; ++w) {
            BlowfishCipher changed;
            std::copy(key, key + 5, changed.K);
            // A single flipped bit is enough, as a word that takes part in the key schedule alters
            // the tables built from it.
            changed.K[w] ^= 0x80000000u;
            BlowfishSetup(changed, n);
            const bool same =
                std::memcmp(&base.tables, &changed.tables, sizeof(BlowfishTables)) == 0;
            // Word indexes start at 0, so for n = 2 a change in word 0 or 1 must show and a change
            // in word 2, 3 or 4 must not.
            EXPECT_EQ(same, w >= n) << "N = " << int{n} << ", word " << w;
        }
    }
}

// Sets up one cipher twice with different keys and compares it with a cipher that only saw the
// second key. Tables left over from the first setup would make them differ.
TEST(BlowfishSetup, IsRebuiltFromScratchEachTime) {
    BlowfishCipher a;
    a.K[0] = 1;
    BlowfishSetup(a, 1);
    a.K[0] = 2;
    BlowfishSetup(a, 1);
    BlowfishCipher b;
    b.K[0] = 2;
    BlowfishSetup(b, 1);
    EXPECT_EQ(std::memcmp(&a.tables, &b.tables, sizeof(BlowfishTables)), 0);
}

// The parameter is the number of key words N. SetUp runs before each test on a new fixture, so the
// tables depend on N alone and no chain is carried from one test to the next.
class BlowfishBuffers : public testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        const std::uint32_t key[5] = {0xDA39A3EE, 0x5E6B4B0D, 0x3255BFEF, 0x95601890, 0xAFD80709};
        std::copy(key, key + 5, cipher.K);
        BlowfishSetup(cipher, static_cast<std::uint8_t>(GetParam()));
    }

    // Takes the data by value, so the caller's plaintext survives for comparison. It starts from
    // kIv on each call and leaves the chain at the last ciphertext block, so callers must reload
    // the chain before they decrypt.
    Bytes CbcEncrypt(Bytes data) {
        BlowfishSetChain(cipher, kIv);
        BlowfishCbcEncrypt(cipher, data.size(), data.data());
        return data;
    }

    static constexpr std::uint8_t kIv[8] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    BlowfishCipher cipher;
};

TEST_P(BlowfishBuffers, CbcRoundTripLeavesTheLastCiphertextInTheChain) {
    // One block, a few blocks, and 8192 bytes, which is 1024 blocks.
    for (std::size_t size : {std::size_t{8}, std::size_t{24}, std::size_t{8192}}) {
        SCOPED_TRACE(size);
        const Bytes plain = RandomBytes(size, 1);
        const Bytes sealed = CbcEncrypt(plain);
        EXPECT_NE(sealed, plain);
        EXPECT_EQ(cipher.chain[0], Le(&sealed[size - 8]));
        EXPECT_EQ(cipher.chain[1], Le(&sealed[size - 4]));

        Bytes opened = sealed;
        BlowfishSetChain(cipher, kIv);
        BlowfishDecrypt(cipher, true, opened.size(), opened.data());
        EXPECT_EQ(opened, plain);
        // In decryption too the chain must end as ciphertext, not plaintext. The buffer is
        // overwritten in place, so a routine has to keep the ciphertext block before replacing it.
        EXPECT_EQ(cipher.chain[0], Le(&sealed[size - 8]));
        EXPECT_EQ(cipher.chain[1], Le(&sealed[size - 4]));
    }
}

// Encrypts four identical zero blocks. Without chaining they would give four identical ciphertext
// blocks; with it the second block is the encryption of the first ciphertext block, and so on.
TEST_P(BlowfishBuffers, CbcChainsEqualBlocksApart) {
    const Bytes sealed = CbcEncrypt(Bytes(32, 0));
    EXPECT_NE(std::memcmp(&sealed[0], &sealed[8], 8), 0);
    EXPECT_NE(std::memcmp(&sealed[8], &sealed[16], 8), 0);
}

TEST_P(BlowfishBuffers, EcbDecryptionUndoesBlockEncryption) {
    const Bytes plain = RandomBytes(64, 2);
    Bytes sealed = plain;
    // Builds the ECB ciphertext one block at a time through L and R, without touching the chain,
    // to have input for the buffer decryption below.
    for (std::size_t i = 0; i < sealed.size(); i += 8) {
        cipher.L = Le(&sealed[i]);
        cipher.R = Le(&sealed[i + 4]);
        BlowfishEncryptBlock(cipher);
        for (unsigned k = 0; k < 4; ++k) {
            // The inverse of Le: k = 0 stores bits 0-7 in the first byte and k = 3 stores bits
            // 24-31 in the fourth.
            sealed[i + k] = static_cast<std::uint8_t>(cipher.L >> (8 * k));
            sealed[i + 4 + k] = static_cast<std::uint8_t>(cipher.R >> (8 * k));
        }
    }
    // The chain must play no part in ECB.
    cipher.chain[0] = 0xDEADBEEF;
    cipher.chain[1] = 0x01234567;
    Bytes opened = sealed;
    BlowfishDecrypt(cipher, false, opened.size(), opened.data());
    EXPECT_EQ(opened, plain);
    // Although ECB ignores the incoming chain, it still stores the last ciphertext block there,
    // bytes 56-63 of the 64.
    EXPECT_EQ(cipher.chain[0], Le(&sealed[56]));
    EXPECT_EQ(cipher.chain[1], Le(&sealed[60]));
}

// An 8192-byte data block cut at block boundaries and at none in particular: the chain runs on.
TEST_P(BlowfishBuffers, ConsecutiveCallsContinueOneChain) {
    const Bytes plain = RandomBytes(8192, 3);
    const Bytes whole = CbcEncrypt(plain);
    std::mt19937 gen(4);
    Bytes pieces = plain;
    BlowfishSetChain(cipher, kIv);
    for (std::size_t at = 0; at < pieces.size();) {
        // Pieces run from 0 to 312 bytes in steps of 8, and the last is cut to what remains, still
        // a multiple of 8 because 8192 is. An empty piece is allowed and must leave the chain
        // alone.
        const std::size_t n = std::min<std::size_t>(8 * (gen() % 40), pieces.size() - at);
        BlowfishCbcEncrypt(cipher, n, pieces.data() + at);
        at += n;
    }
    EXPECT_EQ(pieces, whole);

    BlowfishSetChain(cipher, kIv);
    for (std::size_t at = 0; at < pieces.size();) {
        // The generator is not reseeded, so decryption is cut at its own places: the pieces need
        // not match those used for encryption.
        const std::size_t n = std::min<std::size_t>(8 * (gen() % 40), pieces.size() - at);
        BlowfishDecrypt(cipher, true, n, pieces.data() + at);
        at += n;
    }
    EXPECT_EQ(pieces, plain);
}

TEST_P(BlowfishBuffers, UnalignedBufferGivesTheSameResult) {
    const Bytes plain = RandomBytes(256, 5);
    const Bytes aligned = CbcEncrypt(plain);
    // The extra byte lets the data start at offset 1, an odd address, where word access by an
    // aligned pointer would not be valid.
    Bytes store(plain.size() + 1);
    std::copy(plain.begin(), plain.end(), store.begin() + 1);
    BlowfishSetChain(cipher, kIv);
    BlowfishCbcEncrypt(cipher, plain.size(), store.data() + 1);
    EXPECT_TRUE(std::equal(aligned.begin(), aligned.end(), store.begin() + 1));
    BlowfishSetChain(cipher, kIv);
    BlowfishDecrypt(cipher, true, plain.size(), store.data() + 1);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), store.begin() + 1));
}

// Whole blocks are processed as usual and the count mod 8 bytes after them are left alone,
// by all three buffer routines; below 8 bytes nothing changes, the chain included.
TEST_P(BlowfishBuffers, RemainderOfCountModEightIsUntouched) {
    enum Routine { kCbcEncrypt, kCbcDecrypt, kEcbDecrypt };
    // Reloads the chain first, so the reference run and the run under test start from the same
    // state. The bool passed to BlowfishDecrypt selects CBC when true and ECB when false.
    auto run = [this](Routine routine, std::size_t count, std::uint8_t* data) {
        BlowfishSetChain(cipher, kIv);
        if (routine == kCbcEncrypt) {
            BlowfishCbcEncrypt(cipher, count, data);
        } else {
            BlowfishDecrypt(cipher, routine == kCbcDecrypt, count, data);
        }
    };
    const Bytes plain = RandomBytes(40, 6);
    for (Routine routine : {kCbcEncrypt, kCbcDecrypt, kEcbDecrypt}) {
        for (std::size_t count : {1u, 5u, 7u, 9u, 15u, 33u, 39u}) {
            SCOPED_TRACE(testing::Message() << "routine " << routine << ", count " << count);
            // Rounds down to whole blocks: 39 gives 32, 15 gives 8 and 7 gives 0.
            const std::size_t whole = count & ~std::size_t{7};
            Bytes expected = plain;
            run(routine, whole, expected.data());
            // Saved now because the second run reloads and overwrites the chain.
            const std::uint32_t chain0 = cipher.chain[0];
            const std::uint32_t chain1 = cipher.chain[1];

            Bytes got = plain;
            run(routine, count, got.data());
            EXPECT_EQ(got, expected);
            // Compares up to the end of the 40-byte buffer, so it covers the remainder and also
            // the bytes past count, which a routine that rounded up would change.
            EXPECT_TRUE(std::equal(got.begin() + static_cast<std::ptrdiff_t>(whole), got.end(),
                                   plain.begin() + static_cast<std::ptrdiff_t>(whole)));
            EXPECT_EQ(cipher.chain[0], chain0);
            EXPECT_EQ(cipher.chain[1], chain1);
            if (whole == 0) {
                EXPECT_EQ(cipher.chain[0], Le(kIv));
                EXPECT_EQ(cipher.chain[1], Le(kIv + 4));
            }
        }
    }
}

// Archives depend on the little-endian loading: loading the same bytes big-endian, IV included,
// gives other ciphertext.
TEST_P(BlowfishBuffers, BigEndianLoadingGivesOtherCiphertext) {
    const Bytes plain = RandomBytes(64, 7);
    const Bytes little = CbcEncrypt(plain);

    Bytes big = plain;
    std::uint8_t iv[8];
    std::memcpy(iv, kIv, 8);
    // The IV is swapped along with the data so that their XOR is the same bytes as before, only
    // reordered. Any difference in the result then comes from how the cipher reads its words.
    SwapWords(iv, 8);
    SwapWords(big.data(), big.size());
    BlowfishSetChain(cipher, iv);
    BlowfishCbcEncrypt(cipher, big.size(), big.data());
    SwapWords(big.data(), big.size());
    for (std::size_t i = 0; i < plain.size(); i += 8) {
        EXPECT_NE(std::memcmp(&little[i], &big[i], 8), 0) << "block " << i / 8;
    }
}

// The upper bound of Range is excluded, so N runs from 1 to 5. The lambda makes test names such as
// N3.
INSTANTIATE_TEST_SUITE_P(KeyWords, BlowfishBuffers, testing::Range(1, 6),
                         [](const auto& p) { return "N" + std::to_string(p.param); });

// ---- The archive's password check value ----

TEST(BlowfishCheckValue, IsBytesSixAndSevenOfTheEncryptedZeroBlock) {
    BlowfishCipher c;
    const std::uint32_t digest[5] = {0xA9993E36, 0x4706816A, 0xBA3E2571, 0x7850C26C, 0x9CD0D89D};
    std::copy(digest, digest + 5, c.K);
    BlowfishSetup(c, 5);
    const std::array<std::array<std::uint8_t, 8>, 3> ivs = {{
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
        {0xFF, 0x00, 0xFF, 0x00, 0x5A, 0xA5, 0x5A, 0xA5},
    }};
    for (const auto& iv : ivs) {
        // The zero block XOR the chain is the IV itself; its R word holds bytes 4-7.
        c.L = Le(&iv[0]);
        c.R = Le(&iv[4]);
        BlowfishEncryptBlock(c);
        // Byte 6 becomes the high byte of the check value. If R is 0xDDCCBBAA, bytes 4-7 are AA BB
        // CC DD, so c6 = 0xCC, c7 = 0xDD and the value is 0xCCDD. Both are read before
        // BlowfishCheckValue gets the same cipher, so they do not depend on what it does to R.
        const auto c6 = static_cast<std::uint8_t>(c.R >> 16);
        const auto c7 = static_cast<std::uint8_t>(c.R >> 24);
        EXPECT_EQ(BlowfishCheckValue(c, iv.data()), 256 * c6 + c7);
    }
}

// Compares a cipher that computed check values with one that never did. Equal ciphertext shows
// that the tables came through unchanged.
TEST(BlowfishCheckValue, LeavesTheCipherUsable) {
    const std::uint32_t digest[5] = {0x84983E44, 0x1C3BD26E, 0xBAAE4AA1, 0xF95129E5, 0xE54670F1};
    const std::uint8_t archiveIv[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    const std::uint8_t dataIv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes plain = RandomBytes(128, 8);

    BlowfishCipher fresh;
    std::copy(digest, digest + 5, fresh.K);
    BlowfishSetup(fresh, 5);
    Bytes expected = plain;
    BlowfishSetChain(fresh, dataIv);
    BlowfishCbcEncrypt(fresh, expected.size(), expected.data());

    BlowfishCipher checked;
    std::copy(digest, digest + 5, checked.K);
    BlowfishSetup(checked, 5);
    const std::uint16_t value = BlowfishCheckValue(checked, archiveIv);
    // The same IV must give the same value again, so nothing left in the cipher by the first call
    // may enter the second.
    EXPECT_EQ(BlowfishCheckValue(checked, archiveIv), value);
    Bytes got = plain;
    // The chain is loaded after the check values, in the order a caller has to follow; the test
    // does not promise that a chain set earlier survives them.
    BlowfishSetChain(checked, dataIv);
    BlowfishCbcEncrypt(checked, got.size(), got.data());
    EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace tarnel
