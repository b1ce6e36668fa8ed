/*
 * Checks the digest code, the builder of salted password text and the memory wiper against known
 * answers. Expected digests are written as standard hex strings, and ExpectDigest turns them into
 * both layouts that a PasswordDigest exposes. Generated inputs come from Pattern, with lengths
 * chosen around the points where padding spills into another 64-byte block. Inputs of 184 bytes
 * and more have tests of their own, because there the padding departs from the standard. One key
 * text test passes the output of BuildKeyText on to ComputeDigest, so the two are also checked
 * together.
 */
#include "crypto/digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {
namespace {

// The 20 bytes of a standard hex digest (H0 big-endian first).
std::array<std::uint8_t, 20> FromHex(std::string_view hex) {
    // Each pair of digits gives one byte, so "a9" at n = 0 becomes 0xA9. The string must hold 40
    // hex digits: if a pair is missing, substr or stoi throws and the test fails.
    std::array<std::uint8_t, 20> out{};
    for (std::size_t n = 0; n < 20; ++n) {
        out[n] =
            static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(2 * n, 2)), nullptr, 16));
    }
    return out;
}

// Checks both views of a digest against a standard hex digest: the words are H0..H4, the
// image is the standard byte string reversed.
void ExpectDigest(const PasswordDigest& digest, std::string_view hex) {
    const auto standard = FromHex(hex);
    for (std::size_t w = 0; w < 5; ++w) {
        // Each byte is widened to 32 bits before the shift, because a plain uint8_t would be
        // promoted to signed int and 0xA9 << 24 does not fit there. A digest starting "a9993e36"
        // gives H0 = 0xA9993E36.
        const std::uint32_t expected =
            (std::uint32_t{standard[4 * w]} << 24) | (std::uint32_t{standard[4 * w + 1]} << 16) |
            (std::uint32_t{standard[4 * w + 2]} << 8) | std::uint32_t{standard[4 * w + 3]};
        EXPECT_EQ(digest.words[w], expected) << "word H" << w;
    }
    // image[0] is the last hex pair and image[19] the first, so SHA-1 of "abc" has 0x9D in front
    // and 0xA9 at the end. Comparing this apart from the words catches a change that upsets only
    // one of the two views.
    std::array<std::uint8_t, 20> image{};
    std::reverse_copy(standard.begin(), standard.end(), image.begin());
    EXPECT_EQ(0, std::memcmp(digest.DigestBytes, image.data(), 20));
}

PasswordDigest DigestOf(DigestAlgorithm algorithm, std::string_view text) {
    // The length comes from the string_view, so the terminating zero of a literal is not hashed.
    return ComputeDigest(algorithm, reinterpret_cast<const std::uint8_t*>(text.data()),
                         text.size());
}

// Byte k of the generated inputs is (7k + 3) mod 256, as in digest_vectors.py.
std::vector<std::uint8_t> Pattern(std::size_t length) {
    // The values run 3, 10, 17 and so on; byte 36 is 255 and byte 37 wraps to 6. As 7 and 256
    // share no factor, no value repeats within 256 bytes, so a dropped or swapped byte changes the
    // input. The stored digests hold only for this formula.
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t k = 0; k < length; ++k) {
        bytes[k] = static_cast<std::uint8_t>((7 * k + 3) % 256);
    }
    return bytes;
}

struct LengthVector {
    std::size_t length;
    const char* hex;
};

// These 56 characters are 448 bits. The 0x80 byte and the 8-byte length need 9 more, and 65 bytes
// no longer fit one 64-byte block, so the message forces a second one.
constexpr std::string_view k448BitMessage =
    "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

TEST(DigestTest, PublishedSha1Messages) {
    // FIPS 180-1, appendix A
    ExpectDigest(DigestOf(DigestAlgorithm::Sha1, "abc"),
                 "a9993e364706816aba3e25717850c26c9cd0d89d");
    // FIPS 180-1, appendix B
    ExpectDigest(DigestOf(DigestAlgorithm::Sha1, k448BitMessage),
                 "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
}

// SHA-0 lacks the one-bit rotation in the message schedule that SHA-1 has. The same two messages
// are used for both, so mixing up the algorithms makes these tests fail.
TEST(DigestTest, PublishedSha0Messages) {
    // FIPS 180, appendix A
    ExpectDigest(DigestOf(DigestAlgorithm::Sha0, "abc"),
                 "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880");
    // FIPS 180, appendix B
    ExpectDigest(DigestOf(DigestAlgorithm::Sha0, k448BitMessage),
                 "d2516ee1acfa5baf33dfc1c471e438449ef134c8");
}

// Standard padding adds 0x80 and an 8-byte length. 55 + 9 = 64 just fills one block while 56 needs
// two; the same step lies between 119 and 120. 183 + 9 = 192 is the last length that fits three
// blocks, so the list ends there.
TEST(DigestTest, Sha1OfGeneratedInputsAcrossBlockBoundaries) {
    // Python hashlib.sha1 of the pattern inputs (tests/crypto/digest_vectors.py)
    static constexpr LengthVector kVectors[] = {
        {0, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {1, "9842926af7ca0a8cca12604f945414f07b01e13d"},
        {2, "1f5ae6b976eaa448d6756c593ceb816ac8799ef1"},
        {3, "4201de9f98cb0a9b8cf52398be7802b55d45266a"},
        {19, "90226ee11311d80cfae27605808403960856e50d"},
        {20, "57ab1094cc2a57d9f64818d2eb92750aab1bf177"},
        {31, "d21a51503aa50e23029493030a1d0704a84cb2ea"},
        {32, "64b5168088b6692cfd749ab0b699a8b5b225189b"},
        {54, "0617d0e2db51b03d5d09c217b3fe0643ed6d152f"},
        {55, "ddf57317ef34bfee3b6df83d359098930eb278bc"},
        {56, "a0d492bb0fc889d0eca3bc137066ab6f4f74f369"},
        {57, "11a02dcf95859677a62e75024067c22b165d890f"},
        {63, "c55856749bef509bdfe6bfebfc7bf4e793e82132"},
        {64, "bede92be29c3874e1b54ddc77988d606fc857a8e"},
        {65, "b05a80522b053d6dc7e0a517d0e70212c7dad11f"},
        {100, "be7fd41586f415665d261af19613a4ba6f4346bb"},
        {118, "55bfbde27c9acb13670a70e765a687b2da3435fc"},
        {119, "504e27376a6e0f0dba8295b85cb25dc4dfa17d23"},
        {120, "82134b02fb3f702491be9bed581eeab59334acb2"},
        {121, "f004a54c50aa3705ccc2f03f21016ca6a25755cb"},
        {127, "34d5e582029e9b9b85b2febe31da3db7cdabaaea"},
        {128, "a09133e6730ffe899efb70204cb5646cd5dc24ee"},
        {129, "808aea332ce367541d37adae7f94e59c5c1a934e"},
        {150, "76044d030d3b6ebafc31c2693ff80348197b2333"},
        {182, "67ef255221b67c32b0bccccd5c1c8daebab9304d"},
        {183, "4efb0f6868187c46710adedf4854bf058f80884e"},
    };
    for (const auto& v : kVectors) {
        SCOPED_TRACE(v.length);
        // For length 0 the vector's data() may be null, so this case also requires ComputeDigest
        // to cope with such a pointer when the size is 0.
        const auto input = Pattern(v.length);
        ExpectDigest(ComputeDigest(DigestAlgorithm::Sha1, input.data(), input.size()), v.hex);
    }
}

TEST(DigestTest, Sha0OfGeneratedInputsAcrossBlockBoundaries) {
    // Reference compression of digest_vectors.py, itself checked against hashlib and FIPS 180
    static constexpr LengthVector kVectors[] = {
        {0, "f96cea198ad1dd5617ac084a3d92c6107708c0ef"},
        {55, "3323141ea1ad7c836c6edc6344622d4c2bd810d6"},
        {56, "9d885404f5ce6ee22ba5c04d1cacfbd534b559c6"},
        {119, "805a7e879a8bb19fc96642bbfe70265b742beab0"},
        {120, "fcf613efbe9a0975670f438a8678488a4cb608a0"},
        {183, "70c2fa923e7a851c93d4b89191cd00658a335b2e"},
    };
    for (const auto& v : kVectors) {
        SCOPED_TRACE(v.length);
        const auto input = Pattern(v.length);
        ExpectDigest(ComputeDigest(DigestAlgorithm::Sha0, input.data(), input.size()), v.hex);
    }
}

// From 184 bytes on, standard padding would need a fourth block (184 + 9 = 193), so published SHA
// implementations give other digests here. The steps of interest are 189, where 0x80 still fits at
// position 189, and 190, where the bit count takes its place. At 255 bytes the count is 2040.
TEST(DigestTest, LongInputsUseTheArchivePadding) {
    // Reference compression of digest_vectors.py over the first 192 bytes of the padded copy
    // with the 16-bit bit count in bytes 190-191 (0x80 only when the input is below 255 bytes)
    struct LongVector {
        std::size_t length;
        const char* sha1;
        const char* sha0;
    };
    static constexpr LongVector kVectors[] = {
        {184, "a81c9932ad9695df84cf160e7faf7e7ca194d811",
         "8d70fbb3e20b0f1e9a97c5d8d60af6b82d5b698b"},
        {185, "a706ba506e6f646e644d78b00cd05ace5fc0e544",
         "d974a0caaab44d78102a416759add18d3eac7795"},
        {189, "fc62dc5ba62da8e74e27b0d6c167ae9355c3efca",
         "7ab0e655971d975db5cedacda81ee2c9fc07c95a"},
        {190, "e7ec6d307f5bd3f6e1ec9a28d004b2584fceca2b",
         "ed184d2f84955a267925626bc86f88b27c76c1f3"},
        {191, "a01dfc4645dad7f4f4aaa6ed8e10b8b8cf6b0ce9",
         "292c8682172d2d7e6bec133d70de9301138acab1"},
        {192, "38f4b8a5741a471e1a118353b6ef1bb36a68c9a8",
         "a9c5b0e20654ea5bbac0465ac811396b52f4bebb"},
        {193, "637ed6a98ddcee6e9d4212cb286311ba92bd06ea",
         "fe9b5b6e95135c992d6e765c21f2d7dba57469b9"},
        {200, "cbeb087079ec746a230406e8bfde3370ee0eca19",
         "2ad2b07e2c137e07fb9c9e8da98c198cf6ec20c5"},
        {254, "a13e3ec7df372cfc4261e44e8aeb16e891f73047",
         "4d93826a3a8f64f2b431e997813dd44782b6c98b"},
        {255, "dc434407baedcd1e4f86783c5a449acd4c919894",
         "78ae7442c43ae07802fd5f92c3a87632b5c226d7"},
    };
    for (const auto& v : kVectors) {
        SCOPED_TRACE(v.length);
        const auto input = Pattern(v.length);
        ExpectDigest(ComputeDigest(DigestAlgorithm::Sha1, input.data(), input.size()), v.sha1);
        ExpectDigest(ComputeDigest(DigestAlgorithm::Sha0, input.data(), input.size()), v.sha0);
    }
}

TEST(DigestTest, BytesFromPosition190OnAreLost) {
    // All runs use 255 bytes, so the stored bit count is the same and only the content differs.
    // Complementing bytes 190 to 254 must leave the digest unchanged.
    auto input = Pattern(255);
    const PasswordDigest before = ComputeDigest(DigestAlgorithm::Sha1, input.data(), input.size());
    for (std::size_t k = 190; k < 255; ++k) {
        input[k] = static_cast<std::uint8_t>(~input[k]);
    }
    const PasswordDigest after = ComputeDigest(DigestAlgorithm::Sha1, input.data(), input.size());
    EXPECT_EQ(0, std::memcmp(before.DigestBytes, after.DigestBytes, 20));

    // Position 189 is the last input byte that still counts. The tail stays complemented, which
    // the previous check has shown to make no difference, so comparing with the first digest is
    // still valid.
    input[189] ^= 1;
    const PasswordDigest changed = ComputeDigest(DigestAlgorithm::Sha1, input.data(), input.size());
    EXPECT_NE(0, std::memcmp(before.DigestBytes, changed.DigestBytes, 20));
}

// 0x61 and 0x7A lie in the ASCII range of lower-case letters, so case folding that ran on into the
// salt would be noticed. The leading 0x00 does the same for code that treats the text as
// zero-terminated.
constexpr std::uint8_t kSalt[5] = {0x00, 0x61, 0xFF, 0x7A, 0x41};

std::vector<std::uint8_t> KeyTextBytes(const KeyText& text) {
    // Two pointers cannot convert to uint8_t, so the braces pick the iterator-range constructor
    // and not a list of two elements.
    return {text.bytes, text.bytes + text.length};
}

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(BuildKeyTextTest, FoldsOnlyAsciiLettersUnlessCaseSensitive) {
    struct Case {
        const char* password;
        bool caseSensitive;
        const char* expected;  // without the salt
    };
    // "\xC3\xA9" is UTF-8 for a lower-case e with acute accent; '`' and '{' border 'a' and 'z'.
    static constexpr Case kCases[] = {
        {"secret", false, "SECRET"},
        {"secret", true, "secret"},
        {"MiXeD 09", false, "MIXED 09"},
        {"`az{", false, "`AZ{"},
        {"caf\xC3\xA9", false, "CAF\xC3\xA9"},
        {"AZaz", true, "AZaz"},
        {"", false, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.password);
        const std::string_view password(c.password);
        KeyText text;
        BuildKeyText(text, reinterpret_cast<const std::uint8_t*>(password.data()), password.size(),
                     c.caseSensitive, kSalt);
        // The salt is appended unfolded whatever the case flag says. For the empty password the
        // key text is therefore just the 5 salt bytes.
        auto expected = Bytes(c.expected);
        expected.insert(expected.end(), std::begin(kSalt), std::end(kSalt));
        EXPECT_EQ(KeyTextBytes(text), expected);
    }
}

TEST(BuildKeyTextTest, LowerAndUpperCasePasswordsGiveTheSameDigest) {
    const std::string_view lower = "open sesame";
    const std::string_view upper = "OPEN SESAME";
    KeyText a;
    KeyText b;
    BuildKeyText(a, reinterpret_cast<const std::uint8_t*>(lower.data()), lower.size(), false,
                 kSalt);
    BuildKeyText(b, reinterpret_cast<const std::uint8_t*>(upper.data()), upper.size(), false,
                 kSalt);
    const PasswordDigest da = ComputeDigest(DigestAlgorithm::Sha1, a.bytes, a.length);
    const PasswordDigest db = ComputeDigest(DigestAlgorithm::Sha1, b.bytes, b.length);
    EXPECT_EQ(0, std::memcmp(da.DigestBytes, db.DigestBytes, 20));

    // The same lower-case password, now without folding, must give another digest; otherwise the
    // equality above could come from a digest that ignores its input.
    BuildKeyText(a, reinterpret_cast<const std::uint8_t*>(lower.data()), lower.size(), true, kSalt);
    const PasswordDigest sensitive = ComputeDigest(DigestAlgorithm::Sha1, a.bytes, a.length);
    EXPECT_NE(0, std::memcmp(sensitive.DigestBytes, db.DigestBytes, 20));
}

TEST(BuildKeyTextTest, LongPasswordIsCutSoTheSaltFitsAndNothingStaleRemains) {
    // Of the 300 bytes only 250 are kept, since 250 + 5 salt bytes make the maximum of 255. The
    // salt thus starts at index 250 and the last password byte sits at 249.
    const std::vector<std::uint8_t> longPassword(300, 'x');
    KeyText text;
    BuildKeyText(text, longPassword.data(), longPassword.size(), true, kSalt);
    ASSERT_EQ(text.length, 255);
    EXPECT_EQ(0, std::memcmp(text.bytes + 250, kSalt, 5));
    EXPECT_EQ(text.bytes[249], 'x');

    // Reusing the buffer for a short password leaves zeros, not the old password, behind it.
    const std::uint8_t shortPassword[] = {'a', 'b'};
    BuildKeyText(text, shortPassword, sizeof shortPassword, true, kSalt);
    // 2 password bytes and 5 salt bytes make 7. The check below covers indices 7 to 254, which
    // held 'x' and the old salt after the first call.
    ASSERT_EQ(text.length, 7);
    EXPECT_TRUE(
        std::all_of(text.bytes + 7, text.bytes + 255, [](std::uint8_t b) { return b == 0; }));
}

TEST(SecureZeroTest, ClearsExactlyTheGivenRange) {
    // The nonzero fill makes both kinds of error visible: bytes 2 to 11 must become 0, and the
    // neighbours at 1 and 12 must keep 0xA5.
    std::uint8_t buffer[16];
    std::memset(buffer, 0xA5, sizeof buffer);
    SecureZero(buffer + 2, 10);
    for (std::size_t n = 0; n < sizeof buffer; ++n) {
        EXPECT_EQ(buffer[n], (n >= 2 && n < 12) ? 0 : 0xA5) << n;
    }
}

}  // namespace
}  // namespace tarnel
