/*
 * Checks the text of one archive list line and the decoding of the packed DOS date and time shown
 * in it. Stamp packs a date by hand and Header fills an EntryHeader from plain values, so the
 * expected strings do not rest on the code that writes archives. Two tables then drive
 * FormatEntryLine and FormatEntryStamp, and the rejected stamps are also put to DecodeDosStamp and
 * DosStampTime, which must refuse the same values. The last test turns accepted stamps into a
 * moment and reads it back as local time.
 */
#include "decrypt/entry_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <ios>
#include <optional>
#include <string>

#include "platform/dos_time.h"

namespace tarnel {
namespace {

// DOS layout from the top bit down: 7 bits for the year since 1980, 4 for the month, 5 day, 5
// hour, 6 minute and 5 for the seconds in steps of two. Values are not masked, so month 13 or
// minute 60 reach the decoder as they are. 1996-03-15 10:05 gives 0x206F50A0.
constexpr std::uint32_t Stamp(unsigned year, unsigned month, unsigned day, unsigned hour,
                              unsigned minute, unsigned secondsField = 0) {
    return ((year - 1980u) << 25) | (month << 21) | (day << 16) | (hour << 11) | (minute << 5) |
           secondsField;
}

// The name is copied without a terminating zero. Its length is counted in bytes and has to fit the
// 8 bits of nameLength.
EntryHeader Header(const char* name, std::uint32_t plain, std::uint32_t stored, std::uint32_t stamp,
                   std::uint32_t crc) {
    EntryHeader header;
    header.nameLength = static_cast<std::uint8_t>(std::strlen(name));
    std::memcpy(header.Name, name, header.nameLength);
    header.PlainSize = plain;
    header.StoredSize = stored;
    header.FileStamp = stamp;
    header.Crc = crc;
    return header;
}

struct LineCase {
    const char* why;
    EntryHeader header;
    std::string line;
};

TEST(FormatEntryLine, Columns) {
    const std::uint32_t march = Stamp(1996, 3, 15, 10, 5);
    const LineCase cases[] = {
        {"the README.TXT example: 13-character name column, 8-character size, ratio 50",
         Header("README.TXT", 10000, 5000, march, 0x1A2B3C4D),
         "readme.txt      10000 50% 03-15-96 10:05a 1A2B3C4D"},
        {"an empty entry: ratio 0 after two spaces, size right-aligned",
         Header("EMPTY", 0, 0, march, 0), "empty               0  0% 03-15-96 10:05a 00000000"},
        {"a stored entry: ratio 0", Header("A.TXT", 7, 7, march, 0x00000ABC),
         "a.txt               7  0% 03-15-96 10:05a 00000ABC"},
        {"ratio 9 gets the extra space, 10 does not", Header("NINE", 100, 91, march, 0xFFFFFFFF),
         "nine              100  9% 03-15-96 10:05a FFFFFFFF"},
        {"", Header("TEN", 100, 90, march, 1),
         "ten               100 10% 03-15-96 10:05a 00000001"},
        {"a stored form larger than the file saves nothing: 0, not a negative ratio",
         Header("GREW", 100, 150, march, 2), "grew              100  0% 03-15-96 10:05a 00000002"},
        {"nor one that truncates toward a negative zero", Header("G", 3, 4, march, 3),
         "g                   3  0% 03-15-96 10:05a 00000003"},
        {"nor one far beyond 32 bits", Header("F", 1, 0xFFFFFFFFu, march, 3),
         "f                   1  0% 03-15-96 10:05a 00000003"},
        {"nothing stored of a non-empty entry", Header("ALL", 100, 0, march, 4),
         "all               100 100% 03-15-96 10:05a 00000004"},
        {"sizes past 21 474 836 bytes need 64-bit arithmetic; a long size is not cut",
         Header("HUGE.BIN", 4000000000u, 1000000000u, march, 5),
         "huge.bin     4000000000 75% 03-15-96 10:05a 00000005"},
        {"a long name is not cut", Header("A-RATHER-LONG-NAME.TEXT", 1, 1, march, 6),
         "a-rather-long-name.text       1  0% 03-15-96 10:05a 00000006"},
        {"only A-Z are folded", Header("\xC3\x84RGER_1.TXT", 1, 1, march, 7),
         "\xC3\x84rger_1.txt        1  0% 03-15-96 10:05a 00000007"},
        {"a name with a lower-case letter shows as stored", Header("Report.PDF", 1, 1, march, 8),
         "Report.PDF          1  0% 03-15-96 10:05a 00000008"},
        {"", Header("report.pdf", 1, 1, march, 9),
         "report.pdf          1  0% 03-15-96 10:05a 00000009"},
        {"a name without letters is as stored", Header("2024-01", 1, 1, march, 10),
         "2024-01             1  0% 03-15-96 10:05a 0000000A"},
    };
    // The ratio is the saved share in whole percent: 100 bytes stored as 91 give 9. For HUGE.BIN
    // the saved bytes times 100 are 300000000000, too large for 32 bits. Padding counts bytes, so
    // the name with a two-byte letter looks one column short.
    for (const LineCase& c : cases) {
        EXPECT_EQ(FormatEntryLine(c.header), c.line) << c.why;
    }
}

TEST(FormatEntryLine, SizeStandsInCharacters14To21) {
    // Stamp 0 is no valid date and prints as zeros, which does not move the size column. substr
    // counts from 0, so 13 is the 14th character.
    const std::string line = FormatEntryLine(Header("NAME.EXT", 12345678, 1, 0, 0));
    EXPECT_EQ(line.substr(13, 8), "12345678");
}

// text may be just the end of the expected string, so some rows give the time alone.
struct StampCase {
    std::uint32_t stamp;
    const char* text;  // nullptr: not a valid date and time
};

TEST(FormatEntryStamp, TwelveHourClockAndInvalidStamps) {
    const StampCase cases[] = {
        {Stamp(1996, 3, 15, 10, 5), "03-15-96 10:05a"},
        {Stamp(1996, 3, 15, 12, 30), "12:30p"},
        {Stamp(1996, 3, 15, 0, 5), "12:05a"},
        {Stamp(1996, 3, 15, 13, 0), "01:00p"},
        {Stamp(1996, 3, 15, 23, 59, 29), "11:59p"},
        {Stamp(2000, 1, 1, 11, 59), "01-01-00 11:59a"},
        {Stamp(2107, 12, 31, 0, 0), "12-31-07 12:00a"},
        {Stamp(1996, 2, 29, 8, 0), "02-29-96 08:00a"},
        {0, nullptr},
        {0xFFFFFFFFu, nullptr},
        {Stamp(1996, 13, 1, 0, 0), nullptr},
        {Stamp(1996, 0, 1, 0, 0), nullptr},
        {Stamp(1997, 2, 29, 0, 0), nullptr},
        {Stamp(2100, 2, 29, 0, 0), nullptr},
        {Stamp(1996, 4, 31, 0, 0), nullptr},
        {Stamp(1996, 4, 0, 0, 0), nullptr},
        {Stamp(1996, 4, 1, 24, 0), nullptr},
        {Stamp(1996, 4, 1, 0, 60), nullptr},
        {Stamp(1996, 4, 1, 0, 0, 30), nullptr},
    };
    for (const StampCase& c : cases) {
        const std::string text = FormatEntryStamp(c.stamp);
        // All three functions have to agree on what is invalid: 2100 is no leap year, 24 is no
        // hour, and a seconds field of 30 would mean 60 seconds.
        if (c.text == nullptr) {
            EXPECT_EQ(text, "00-00-00 00:00a") << std::hex << c.stamp;
            EXPECT_FALSE(DecodeDosStamp(c.stamp).has_value()) << std::hex << c.stamp;
            EXPECT_FALSE(DosStampTime(c.stamp).has_value()) << std::hex << c.stamp;
        } else {
            // The length is checked as well, because ends_with accepts anything in front of a
            // short text.
            EXPECT_EQ(text.size(), 15u);
            EXPECT_TRUE(text.ends_with(c.text)) << text << " for " << std::hex << c.stamp;
        }
    }
}

TEST(DosStampTime, NamesTheLocalTimeOfTheStamp) {
    const std::uint32_t stamps[] = {Stamp(1980, 1, 1, 0, 0), Stamp(1996, 3, 15, 21, 5, 29),
                                    Stamp(2024, 7, 1, 12, 0, 1), Stamp(2107, 12, 31, 23, 59, 29)};
    // A seconds field of 29 must come back as 58. The stamp of 2107 lies past 2038 and thus beyond
    // a signed 32-bit time_t.
    for (std::uint32_t stamp : stamps) {
        const auto moment = DosStampTime(stamp);
        ASSERT_TRUE(moment.has_value()) << std::hex << stamp;
        std::tm local{};
        ASSERT_NE(localtime_r(&*moment, &local), nullptr);
        const auto decoded = DecodeDosStamp(stamp);
        EXPECT_EQ(local.tm_year + 1900, decoded->year);
        EXPECT_EQ(local.tm_mon + 1, decoded->month);
        EXPECT_EQ(local.tm_mday, decoded->day);
        EXPECT_EQ(local.tm_hour, decoded->hour);
        EXPECT_EQ(local.tm_min, decoded->minute);
        EXPECT_EQ(local.tm_sec, decoded->second);
    }
}

}  // namespace
}  // namespace tarnel
