#include "crypto/pc1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <random>
#include <utility>
#include <vector>

namespace tarnel {
namespace {

constexpr std::uint8_t kRfcKey[10] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a};

struct StreamVector {
    std::size_t offset;
    std::uint8_t bytes[16];
};

// RFC 6229, section 2, key length 80 bits, key 0x0102030405060708090a
constexpr StreamVector kRfcStream[] = {
    {0,
     {0xed, 0xe3, 0xb0, 0x46, 0x43, 0xe5, 0x86, 0xcc, 0x90, 0x7d, 0xc2, 0x18, 0x51, 0x70, 0x99,
      0x02}},
    {16,
     {0x03, 0x51, 0x6b, 0xa7, 0x8f, 0x41, 0x3b, 0xeb, 0x22, 0x3a, 0xa5, 0xd4, 0xd2, 0xdf, 0x67,
      0x11}},
    {240,
     {0x3c, 0xfd, 0x6c, 0xb5, 0x8e, 0xe0, 0xfd, 0xde, 0x64, 0x01, 0x76, 0xad, 0x00, 0x00, 0x04,
      0x4d}},
    {256,
     {0x48, 0x53, 0x2b, 0x21, 0xfb, 0x60, 0x79, 0xc9, 0x11, 0x4c, 0x0f, 0xfd, 0x9c, 0x04, 0xa1,
      0xad}},
    {496,
     {0x3e, 0x8c, 0xea, 0x98, 0x01, 0x71, 0x09, 0x97, 0x90, 0x84, 0xb1, 0xef, 0x92, 0xf9, 0x9d,
      0x86}},
    {512,
     {0xe2, 0x0f, 0xb4, 0x9b, 0xdb, 0x33, 0x7e, 0xe4, 0x8b, 0x8d, 0x8d, 0xc0, 0xf4, 0xaf, 0xef,
      0xfe}},
    {752,
     {0x5c, 0x25, 0x21, 0xea, 0xcd, 0x79, 0x66, 0xf1, 0x5e, 0x05, 0x65, 0x44, 0xbe, 0xa0, 0xd3,
      0x15}},
    {768,
     {0xe0, 0x67, 0xa7, 0x03, 0x19, 0x31, 0xa2, 0x46, 0xa6, 0xc3, 0x87, 0x5d, 0x2f, 0x67, 0x8a,
      0xcb}},
    {1008,
     {0xa6, 0x4f, 0x70, 0xaf, 0x88, 0xae, 0x56, 0xb6, 0xf8, 0x75, 0x81, 0xc0, 0xe2, 0x3e, 0x6b,
      0x08}},
    {1024,
     {0xf4, 0x49, 0x03, 0x1d, 0xe3, 0x12, 0x81, 0x4e, 0xc6, 0xf3, 0x19, 0x29, 0x1f, 0x4a, 0x05,
      0x16}},
    {1520,
     {0xbd, 0xae, 0x85, 0x92, 0x4b, 0x3c, 0xb1, 0xd0, 0xa2, 0xe3, 0x3a, 0x30, 0xc6, 0xd7, 0x95,
      0x99}},
    {1536,
     {0x8a, 0x0f, 0xed, 0xdb, 0xac, 0x86, 0x5a, 0x09, 0xbc, 0xd1, 0x27, 0xfb, 0x56, 0x2e, 0xd6,
      0x0a}},
    {2032,
     {0xb5, 0x5a, 0x0a, 0x5b, 0x51, 0xa1, 0x2a, 0x8b, 0xe3, 0x48, 0x99, 0xc3, 0xe0, 0x47, 0x51,
      0x1a}},
    {2048,
     {0xd9, 0xa0, 0x9c, 0xea, 0x3c, 0xe7, 0x5f, 0xe3, 0x96, 0x98, 0x07, 0x03, 0x17, 0xa7, 0x13,
      0x39}},
    {3056,
     {0x55, 0x22, 0x25, 0xed, 0x11, 0x77, 0xf4, 0x45, 0x84, 0xac, 0x8c, 0xfa, 0x6c, 0x4e, 0xb5,
      0xfc}},
    {3072,
     {0x7e, 0x82, 0xcb, 0xab, 0xfc, 0x95, 0x38, 0x1b, 0x08, 0x09, 0x98, 0x44, 0x21, 0x29, 0xc2,
      0xf8}},
    {4080,
     {0x1f, 0x13, 0x5e, 0xd1, 0x4c, 0xe6, 0x0a, 0x91, 0x36, 0x9d, 0x23, 0x22, 0xbe, 0xf2, 0x5e,
      0x3c}},
    {4096,
     {0x08, 0xb6, 0xbe, 0x45, 0x12, 0x4a, 0x43, 0xe2, 0xeb, 0x77, 0x95, 0x3f, 0x84, 0xdc, 0x85,
      0x53}},
};
constexpr std::size_t kStreamLength = 4112;

// A deliberately naive RC4, written from the textbook description, as the reference.
std::vector<std::uint8_t> NaiveRc4(const std::uint8_t key[10], std::size_t length) {
    int S[256];
    for (int n = 0; n < 256; ++n) {
        S[n] = n;
    }
    int j = 0;
    for (int n = 0; n < 256; ++n) {
        j = (j + S[n] + key[n % 10]) % 256;
        std::swap(S[n], S[j]);
    }
    std::vector<std::uint8_t> out(length);
    int i = 0;
    j = 0;
    for (auto& byte : out) {
        i = (i + 1) % 256;
        j = (j + S[i]) % 256;
        std::swap(S[i], S[j]);
        byte = static_cast<std::uint8_t>(S[(S[i] + S[j]) % 256]);
    }
    return out;
}

Pc1Cipher KeyedCipher(const std::uint8_t key[10]) {
    Pc1Cipher cipher;
    std::memcpy(cipher.key, key, 10);
    Pc1Init(cipher);
    return cipher;
}

void ExpectRfcStream(const std::uint8_t* stream) {
    for (const auto& v : kRfcStream) {
        EXPECT_EQ(0, std::memcmp(stream + v.offset, v.bytes, 16)) << "offset " << v.offset;
    }
}

// The ways a caller can cut a stream: 0 to 300 bytes at a time, on both sides of the length at
// which the generator changes its inner loop.
std::vector<std::size_t> RandomPieces(std::size_t total, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> size(0, 300);
    std::vector<std::size_t> pieces;
    for (std::size_t done = 0; done < total;) {
        const std::size_t piece = std::min(size(random), total - done);
        pieces.push_back(piece);
        done += piece;
    }
    return pieces;
}

TEST(Pc1Test, FillInOnePieceGivesTheRfcStream) {
    Pc1Cipher cipher = KeyedCipher(kRfcKey);
    std::vector<std::uint8_t> stream(kStreamLength, 0x55);
    Pc1Fill(cipher, stream.data(), stream.size());
    ExpectRfcStream(stream.data());
}

TEST(Pc1Test, XorOverZerosInOnePieceGivesTheRfcStream) {
    Pc1Cipher cipher = KeyedCipher(kRfcKey);
    std::vector<std::uint8_t> stream(kStreamLength, 0);
    Pc1Xor(cipher, stream.data(), stream.size());
    ExpectRfcStream(stream.data());
}

TEST(Pc1Test, NextByteGivesTheRfcStream) {
    Pc1Cipher cipher = KeyedCipher(kRfcKey);
    std::vector<std::uint8_t> stream(kStreamLength);
    for (auto& byte : stream) {
        byte = Pc1NextByte(cipher);
    }
    ExpectRfcStream(stream.data());
}

TEST(Pc1Test, RandomPiecesFromUnalignedBuffersGiveTheRfcStream) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
        const std::size_t misalign = seed % 8;
        SCOPED_TRACE(seed);
        std::vector<std::uint8_t> fillBuffer(kStreamLength + 8, 0x55);
        std::vector<std::uint8_t> xorBuffer(kStreamLength + 8, 0);
        std::uint8_t* fill = fillBuffer.data() + misalign;
        std::uint8_t* xored = xorBuffer.data() + misalign;
        Pc1Cipher fillCipher = KeyedCipher(kRfcKey);
        Pc1Cipher xorCipher = KeyedCipher(kRfcKey);
        std::size_t done = 0;
        for (std::size_t piece : RandomPieces(kStreamLength, seed)) {
            Pc1Fill(fillCipher, fill + done, piece);
            Pc1Xor(xorCipher, xored + done, piece);
            done += piece;
        }
        ExpectRfcStream(fill);
        ExpectRfcStream(xored);
        EXPECT_EQ(fillBuffer[misalign + kStreamLength], 0x55) << "written past the end";
    }
}

TEST(Pc1Test, XorMatchesNaiveReferenceForRandomKeysAndData) {
    std::mt19937 random(2024);
    for (int round = 0; round < 20; ++round) {
        std::uint8_t key[10];
        for (auto& byte : key) {
            byte = static_cast<std::uint8_t>(random());
        }
        const std::size_t length = 1 + random() % 9000;
        std::vector<std::uint8_t> data(length);
        for (auto& byte : data) {
            byte = static_cast<std::uint8_t>(random());
        }
        const auto plain = data;
        const auto stream = NaiveRc4(key, length);
        std::vector<std::uint8_t> expected(length);
        for (std::size_t n = 0; n < length; ++n) {
            expected[n] = plain[n] ^ stream[n];
        }

        Pc1Cipher cipher = KeyedCipher(key);
        Pc1Xor(cipher, data.data(), data.size());
        ASSERT_EQ(data, expected) << "round " << round;

        // Decryption is the same operation.
        Pc1Cipher again = KeyedCipher(key);
        Pc1Xor(again, data.data(), data.size());
        ASSERT_EQ(data, plain) << "round " << round;
    }
}

TEST(Pc1Test, CountZeroLeavesBufferAndGeneratorUntouched) {
    Pc1Cipher cipher = KeyedCipher(kRfcKey);
    std::uint8_t buffer[4] = {1, 2, 3, 4};
    Pc1Fill(cipher, buffer, 0);
    Pc1Xor(cipher, buffer, 0);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[3], 4);
    std::uint8_t first[16];
    Pc1Fill(cipher, first, sizeof first);
    EXPECT_EQ(0, std::memcmp(first, kRfcStream[0].bytes, 16));
}

constexpr std::uint8_t kDigestBytes[20] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76,
                                           0x87, 0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED,
                                           0xFE, 0x0F, 0x1E, 0x2D, 0x3C, 0x4B};
constexpr std::uint8_t kIvA[8] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
constexpr std::uint8_t kIvB[8] = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7};

// The ten key bytes an archive keying point uses: IV bytes 0-4, then DigestBytes 0-4.
void ArchiveKey(const std::uint8_t iv[8], std::uint8_t key[10]) {
    std::memcpy(key, iv, 5);
    std::memcpy(key + 5, kDigestBytes, 5);
}

TEST(Pc1Test, RekeyUsesFiveIvBytesAndTheSecretAndRestartsTheStream) {
    Pc1Cipher cipher;
    Pc1SetSecret(cipher, kDigestBytes);
    EXPECT_EQ(0, std::memcmp(cipher.key + 5, kDigestBytes, 5));

    std::uint8_t key[10];
    ArchiveKey(kIvA, key);
    const auto expected = NaiveRc4(key, 100);

    Pc1Rekey(cipher, kIvA);
    std::uint8_t header[40] = {};
    Pc1Xor(cipher, header, sizeof header);
    EXPECT_EQ(0, std::memcmp(header, expected.data(), sizeof header));
    // Keying again starts the stream over instead of continuing it.
    Pc1Rekey(cipher, kIvA);
    std::uint8_t body[100] = {};
    Pc1Xor(cipher, body, sizeof body);
    EXPECT_EQ(0, std::memcmp(body, expected.data(), sizeof body));

    // A new IV replaces the public half only; bytes 5 to 7 of the IV play no part.
    std::uint8_t ivB2[8];
    std::memcpy(ivB2, kIvB, 8);
    ivB2[5] ^= 0xFF;
    ivB2[7] ^= 0xFF;
    Pc1Rekey(cipher, ivB2);
    ArchiveKey(kIvB, key);
    Pc1Fill(cipher, body, sizeof body);
    EXPECT_EQ(0, std::memcmp(body, NaiveRc4(key, 100).data(), sizeof body));
}

TEST(Pc1Test, CheckValueDropsTenThousandBytes) {
    for (const std::uint8_t* iv : {kIvA, kIvB}) {
        std::uint8_t key[10];
        ArchiveKey(iv, key);
        const auto stream = NaiveRc4(key, 10002);
        const auto expected = static_cast<std::uint16_t>(stream[10000] + 256 * stream[10001]);

        Pc1Cipher cipher;
        Pc1SetSecret(cipher, kDigestBytes);
        EXPECT_EQ(Pc1CheckValue(cipher, iv), expected);
    }
    Pc1Cipher cipher;
    Pc1SetSecret(cipher, kDigestBytes);
    EXPECT_NE(Pc1CheckValue(cipher, kIvA), Pc1CheckValue(cipher, kIvB));
}

}  // namespace
}  // namespace tarnel
