// The pieces of the version 1.0 readers that work on one line: the list line, the data line
// decoder, the line reader, split file names and the write error.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decrypt/version1_job.h"
#include "format/version1_layout.h"
#include "host/host.h"
#include "host/session.h"
#include "support/scratch_files.h"
#include "support/scripted_host.h"
#include "version1/version1_fixture.h"
#include "version1/version1_writer.h"

namespace tarnel {
namespace {

using namespace testing_support;

// Packs a date and time into 32 bits, from the top: years since 1980, month, day, hour, minute,
// half seconds. Nothing is checked, so a case can ask for an impossible stamp: hour 24, minute 60
// and second 60 (stored as 30) still fit their own fields and spill into no neighbour. Stamp(1996,
// 3, 15, 21, 5) equals kV1Stamp.
constexpr std::uint32_t Stamp(int year, int month, int day, int hour, int minute, int second = 0) {
    return (static_cast<std::uint32_t>(year - 1980) << 25) |
           (static_cast<std::uint32_t>(month) << 21) | (static_cast<std::uint32_t>(day) << 16) |
           (static_cast<std::uint32_t>(hour) << 11) | (static_cast<std::uint32_t>(minute) << 5) |
           static_cast<std::uint32_t>(second / 2);
}

struct ListLineCase {
    const char* why;
    std::string name;
    std::uint32_t size;
    std::uint32_t stamp;
    std::string line;
};

// The name takes 12 columns and the size the next 9, so README.TXT and 10000 stand 2 + 4 = 6
// spaces apart. Hours 0 and 12 both print as 12, told apart by a and p. One impossible field turns
// the whole date and time to zeros, even the seconds, which are not printed. The last check reads
// 8 columns, one fewer than the size field has.
TEST(Version1ListLine, NamePaddedSizeRightAlignedTwoSpacesAroundTheStamp) {
    const std::vector<ListLineCase> cases = {
        {"the Part's example: two spaces between date and time", "README.TXT", 10000, kV1Stamp,
         "readme.txt      10000  03-15-96  09:05p"},
        {"an empty file lists 0", "EMPTY", 0, kV1Stamp,
         "empty" + std::string(15, ' ') + "0  03-15-96  09:05p"},
        {"12 characters and 9 digits leave no padding", "ABCDEFGH.TXT", 123456789,
         Stamp(2007, 12, 31, 0, 5), "abcdefgh.txt123456789  12-31-07  12:05a"},
        {"half past noon is p", "A", 1, Stamp(1995, 1, 2, 12, 30),
         "a                   1  01-02-95  12:30p"},
        {"only A-Z are folded", "\xC4X.TXT", 7, Stamp(1999, 6, 1, 23, 59),
         "\xC4x.txt" + std::string(14, ' ') + "7  06-01-99  11:59p"},
        {"stamp 0", "Z", 2, 0, "z                   2  00-00-00  00:00a"},
        {"stamp FFFFFFFF", "Z", 2, 0xFFFFFFFFu, "z                   2  00-00-00  00:00a"},
        {"29 February of a year without it", "Z", 2, Stamp(1997, 2, 29, 10, 0),
         "z                   2  00-00-00  00:00a"},
        {"29 February of a leap year", "Z", 2, Stamp(1996, 2, 29, 10, 0),
         "z                   2  02-29-96  10:00a"},
        {"minute 60", "Z", 2, Stamp(1996, 1, 1, 10, 60), "z                   2  00-00-00  00:00a"},
        {"hour 24", "Z", 2, Stamp(1996, 1, 1, 24, 0), "z                   2  00-00-00  00:00a"},
        {"seconds 60", "Z", 2, Stamp(1996, 1, 1, 1, 0, 60),
         "z                   2  00-00-00  00:00a"},
    };
    for (const ListLineCase& c : cases) {
        EXPECT_EQ(FormatVersion1Line(c.name, c.size, c.stamp), c.line) << c.why;
    }
    // The decryptors of the old program read the size back from characters 14 to 21.
    EXPECT_EQ(FormatVersion1Line("README.TXT", 10000, kV1Stamp).substr(13, 8), "   10000");
}

// 37 is odd, so i * 37 + 11 modulo 256 gives no value twice in a line, and a swapped or dropped
// byte shows. A round trip would still pass if both sides shared a mistake; the next test pins
// characters to fixed bytes.
TEST(Version1DataLine, DecodesWhatTheWriterEncodes) {
    std::uint8_t bytes[kVersion1LineBytes];
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    const std::string line = EncodeV1Line(bytes);
    ASSERT_EQ(line.size(), kVersion1LineChars);
    std::uint8_t decoded[kVersion1LineBytes];
    DecodeVersion1Line(line, decoded);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(decoded), sizeof decoded),
              std::string(reinterpret_cast<char*>(bytes), sizeof bytes));
}

TEST(Version1DataLine, CharactersStandForTheirCodeLess33AndNothingIsChecked) {
    struct Case {
        const char* why;
        std::string line;
        std::vector<std::uint8_t> first;  // the first bytes decoded
    };
    // Four characters of 6 bits make three bytes. A lone ` puts 63 into the top 6 bits of the
    // first byte, hence FC 00 00. A space gives 32 - 33 = -1, which is 255 as a byte; its low 6
    // bits are all ones, so four spaces decode like four `.
    const std::vector<Case> cases = {
        {"! is 0", std::string(64, '!'), {0, 0, 0}},
        {"` is 63", std::string(64, '`'), {0xFF, 0xFF, 0xFF}},
        {"abc", "97*D", {'a', 'b', 'c'}},
        {"a short line counts its missing characters as 0", "`", {0xFC, 0, 0}},
        {"a space (code 32) stands for 255, cut to the group's bits", "    ", {0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        // Left uninitialised, so the decoder itself must write every byte compared below, also for
        // lines far shorter than 64 characters.
        std::uint8_t decoded[kVersion1LineBytes];
        DecodeVersion1Line(c.line, decoded);
        for (std::size_t i = 0; i < c.first.size(); ++i) {
            EXPECT_EQ(decoded[i], c.first[i]) << c.why << ": byte " << i;
        }
        // Only the one-character case gets here. Byte 47 is the last of a data line, so a 0 there
        // shows that missing characters count up to the end and not just in the first group.
        if (c.line.size() < 4) {
            EXPECT_EQ(decoded[47], 0) << c.why;
        }
    }
}

TEST(Version1Text, ReadsLinesOfAtMost82CharactersWithOrWithoutCarriageReturns) {
    struct Case {
        const char* why;
        std::string text;
        std::vector<std::string> lines;
    };
    const std::string long100(100, 'x');
    // The limit of 82 counts a CR. With 81 characters the CR fills the piece before the LF is
    // seen, so it stays as text and the LF left behind reads as an empty line. With 82 the next
    // piece begins at the CR LF and is empty too.
    const std::vector<Case> cases = {
        {"CR LF and LF alike", "one\r\ntwo\nthree\r\n", {"one", "two", "three"}},
        {"empty lines", "\r\n\na\r\n", {"", "", "a"}},
        {"a last line without a line end", "a\r\nb", {"a", "b"}},
        {"a CR not before LF stays", "a\rb\r\n", {"a\rb"}},
        {"a 100-character line comes as 82 and 18",
         long100 + "\r\n",
         {std::string(82, 'x'), std::string(18, 'x')}},
        {"80 characters and CR LF are one line",
         std::string(80, 'y') + "\r\nz",
         {std::string(80, 'y'), "z"}},
        {"81 characters: the CR stays with the first piece",
         std::string(81, 'y') + "\r\nz",
         {std::string(81, 'y') + "\r", "", "z"}},
        {"82 characters: the CR falls into the next piece",
         std::string(82, 'y') + "\r\nz",
         {std::string(82, 'y'), "", "z"}},
    };
    V1Scratch dirs;
    for (const Case& c : cases) {
        const std::string path = dirs.in() + "/lines.txt";
        WriteWhole(path, c.text);
        Version1Text text;
        ASSERT_EQ(text.Open(path), 0);
        std::vector<std::string> got;
        // No case expects more than three lines, so the bound of 10 makes a reader that never
        // reports its end fail the comparison instead of looping forever.
        while (!text.AtEnd() && got.size() < 10) {
            got.emplace_back(text.ReadVersion1Line());
        }
        EXPECT_EQ(got, c.lines) << c.why;
    }
    // A reader whose Open failed is at its end at once, so a loop like the one above would run
    // zero times.
    Version1Text missing;
    EXPECT_NE(missing.Open(dirs.in() + "/none.txt"), 0);
    EXPECT_TRUE(missing.AtEnd());
}

// The suffix is .T and two digits. A dot in a directory name does not count, and a name without a
// dot just gets the suffix added. The fixture's WriteAscii names its later files by the same
// pattern.
TEST(Version1SplitFileName, BaseNameUpToTheFirstDotOfTheFileName) {
    EXPECT_EQ(Version1SplitFileName("/d/LETTERS.ASC", 2), "/d/LETTERS.T02");
    EXPECT_EQ(Version1SplitFileName("/d/a.b.c", 10), "/d/a.T10");
    EXPECT_EQ(Version1SplitFileName("/old.dir/NAME", 3), "/old.dir/NAME.T03");
    EXPECT_EQ(Version1SplitFileName("OLD.T01", 99), "OLD.T99");
}

// The message count is asserted first because the checks after it index messages()[0].
TEST(Version1WriteError, SaysDiskMayBeFullAndStopsTheJob) {
    ScriptedHost host;
    ReportWriteError(host);
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_EQ(host.messages()[0].kind, MessageKind::Error);
    EXPECT_EQ(host.messages()[0].buttons, Buttons::Ok);
    EXPECT_EQ(host.messages()[0].text, "Error writing to file,\rDisk may be full.");
    EXPECT_TRUE(host.session().abortFlag);
}

}  // namespace
}  // namespace tarnel
