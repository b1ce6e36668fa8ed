#include "format/armour_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarnel {
namespace {

std::string Encode(const std::vector<std::uint8_t>& line) {
    char out[64];
    EncodeArmourLine(line.data(), out);
    return {out, sizeof out};
}

std::vector<std::uint8_t> Decode(const std::string& chars) {
    std::vector<std::uint8_t> out(48);
    DecodeArmourLine(chars.data(), chars.size(), out.data());
    return out;
}

TEST(ArmourCodec, KnownGroupsAndLines) {
    char group[4];
    const std::uint8_t abc[3] = {'a', 'b', 'c'};
    EncodeArmourGroup(abc, group);
    EXPECT_EQ(std::string(group, 4), "MK7X");
    std::uint8_t back[3];
    DecodeArmourGroup("MK7X", back);
    EXPECT_EQ(std::string(back, back + 3), "abc");

    EXPECT_EQ(Encode(std::vector<std::uint8_t>(48, 0)), std::string(64, '+'));
    EXPECT_EQ(Encode(std::vector<std::uint8_t>(48, 0xFF)), std::string(64, 'z'));
}

// The 64 six-bit values 0 .. 63 in order, packed most significant bits first, must spell the
// character set itself: this pins the table and the bit order independently of the encoder.
TEST(ArmourCodec, ValuesInOrderSpellTheCharacterSet) {
    std::vector<std::uint8_t> line(48);
    for (std::uint32_t g = 0; g < 16; ++g) {
        const std::uint32_t x0 = 4 * g, x1 = x0 + 1, x2 = x0 + 2, x3 = x0 + 3;
        const std::uint32_t v = (x0 << 18) | (x1 << 12) | (x2 << 6) | x3;
        line[3 * g] = static_cast<std::uint8_t>(v >> 16);
        line[3 * g + 1] = static_cast<std::uint8_t>(v >> 8);
        line[3 * g + 2] = static_cast<std::uint8_t>(v);
    }
    EXPECT_EQ(Encode(line), std::string(kArmourAlphabet));
    EXPECT_EQ(Decode(kArmourAlphabet), line);
}

// Every byte value in every position of a group survives the round trip.
TEST(ArmourCodec, RoundTripOfEveryByteValueInEveryPosition) {
    for (int shift = 0; shift < 3; ++shift) {
        for (int start = 0; start < 256; start += 48) {
            std::vector<std::uint8_t> line(48);
            for (int i = 0; i < 48; ++i) {
                line[static_cast<std::size_t>(i)] =
                    static_cast<std::uint8_t>((start + i + shift * 97) & 0xFF);
            }
            EXPECT_EQ(Decode(Encode(line)), line) << "start " << start << " shift " << shift;
        }
    }
    for (int b = 0; b < 256; ++b) {
        for (std::size_t position = 0; position < 3; ++position) {
            std::vector<std::uint8_t> line(48, 0x5A);
            line[position] = static_cast<std::uint8_t>(b);
            ASSERT_EQ(Decode(Encode(line)), line) << "byte " << b << " at " << position;
        }
    }
}

// The decoder never fails: foreign characters count as 0 and a short line is padded with "+".
TEST(ArmourCodec, DamagedLinesStillGiveFortyEightBytes) {
    struct Case {
        std::string chars;
        std::vector<std::uint8_t> expected;
    };
    std::vector<std::uint8_t> zeros(48, 0);
    std::vector<std::uint8_t> abcThenZeros = zeros;
    abcThenZeros[0] = 'a';
    abcThenZeros[1] = 'b';
    abcThenZeros[2] = 'c';
    const Case cases[] = {
        {"", zeros},                                       // empty line
        {"MK7X", abcThenZeros},                            // short line
        {std::string(64, '!'), zeros},                     // nothing of the set
        {"MK7X" + std::string(60, '\x80'), abcThenZeros},  // bytes above 0x7F
        {"MK7X" + std::string(70, '+'), abcThenZeros},     // longer than 64
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Decode(c.chars), c.expected) << c.chars;
    }
}

}  // namespace
}  // namespace tarnel
