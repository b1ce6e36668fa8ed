#include "crypto/crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <string_view>
#include <vector>

namespace tarnel {
namespace {

// The per-byte table rule, computed bit by bit, as the reference.
std::uint32_t NaiveCrc32(const std::uint8_t* data, std::size_t length) {
    std::uint32_t acc = kCrc32Start;
    for (std::size_t n = 0; n < length; ++n) {
        std::uint32_t c = (acc ^ data[n]) & 0xFFu;
        for (int k = 0; k < 8; ++k) {
            // Eight steps produce what a table entry would hold. For c = 0x80, seven shifts bring
            // it to 1 and the eighth step turns it into 0xEDB88320.
            c = (c & 1u) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        }
        acc = c ^ (acc >> 8);
    }
    return ~acc;
}

std::uint32_t Crc32Of(const std::uint8_t* data, std::size_t length) {
    return ~Crc32Update(kCrc32Start, data, length);
}

// The length comes from the view, so the terminating NUL of a literal is not counted.
std::uint32_t Crc32Of(std::string_view text) {
    return Crc32Of(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Byte k is (7k + 3) mod 256.
std::vector<std::uint8_t> Pattern(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t k = 0; k < length; ++k) {
        // 7 and 256 share no factor, so the pattern repeats only after 256 bytes: byte 36 is 255
        // and byte 37 wraps to 6.
        bytes[k] = static_cast<std::uint8_t>((7 * k + 3) % 256);
    }
    return bytes;
}

TEST(Crc32Test, PublishedValues) {
    Crc32BuildTable();
    // The check value of the CRC-32 catalogue (ISO-HDLC / zip / PNG)
    EXPECT_EQ(Crc32Of("123456789"), 0xCBF43926u);
    // No bytes at all: the start value inverted
    EXPECT_EQ(Crc32Of(""), 0u);
    // With length 0 the pointer must not be read and the running value must come back as it was.
    EXPECT_EQ(Crc32Update(kCrc32Start, nullptr, 0), kCrc32Start);
}

TEST(Crc32Test, PatternInputsMatchZlib) {
    // Python zlib.crc32 of the pattern inputs, across the 8-byte, 1024-byte and 8192-byte steps
    struct Vector {
        std::size_t length;
        std::uint32_t crc;
    };
    static constexpr Vector kVectors[] = {
        {1, 0x4B0BBE37u},    {7, 0x54491CDBu},    {8, 0xE2E35978u},     {9, 0x3D351CFEu},
        {1023, 0x5A999F20u}, {1024, 0x5D3DE8EDu}, {1025, 0x95ED1D1Au},  {4096, 0x5E4E1995u},
        {8192, 0xB65EF7BFu}, {8193, 0x10634EDDu}, {20000, 0xDEBDA163u},
    };
    const auto data = Pattern(20000);
    for (const auto& v : kVectors) {
        // The vectors are prefixes of one buffer, so 1023, 1024 and 1025 differ only in their last
        // bytes.
        EXPECT_EQ(Crc32Of(data.data(), v.length), v.crc) << v.length;
    }
}

TEST(Crc32Test, SplitsAndUnalignedStartsMatchOnePieceAndNaiveReference) {
    std::mt19937 random(77);
    std::vector<std::uint8_t> storage(12000 + 8);
    for (auto& byte : storage) {
        byte = static_cast<std::uint8_t>(random());
    }
    for (std::size_t misalign = 0; misalign < 8; ++misalign) {
        // Around the 16- and 64-byte steps of the folding path, the 1024-byte lanes and a block.
        for (std::size_t length : {0u, 1u, 15u, 16u, 63u, 64u, 65u, 79u, 80u, 127u, 128u, 129u,
                                   1023u, 1024u, 4097u, 8192u, 12000u}) {
            SCOPED_TRACE(testing::Message() << "misalign " << misalign << " length " << length);
            const std::uint8_t* data = storage.data() + misalign;
            const std::uint32_t whole = Crc32Of(data, length);
            EXPECT_EQ(whole, NaiveCrc32(data, length));

            std::uint32_t acc = kCrc32Start;
            for (std::size_t done = 0; done < length;) {
                const std::size_t piece = std::min<std::size_t>(random() % 2500, length - done);
                acc = Crc32Update(acc, data + done, piece);
                done += piece;
            }
            EXPECT_EQ(~acc, whole);
        }
    }
}

}  // namespace
}  // namespace tarnel
