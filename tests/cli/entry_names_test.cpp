// Entry names read back from the list's own lines, and text made safe for a terminal.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "cli/entry_names.h"
#include "cli/terminal_text.h"
#include "decrypt/entry_line.h"
#include "format/binary_layout.h"

namespace tarnel::cli {
namespace {

EntryHeader Entry(const std::string& name, std::uint32_t plain, std::uint32_t stored) {
    EntryHeader entry;
    entry.nameLength = static_cast<std::uint8_t>(name.size());
    std::memcpy(entry.Name, name.data(), name.size());
    entry.PlainSize = plain;
    entry.StoredSize = stored;
    entry.FileStamp = 0x20330000u;  // 03-19-96 00:00
    entry.Crc = 0x1A2B3C4Du;
    return entry;
}

TEST(EntryNameOfLine, FindsTheNameWhereverTheColumnsMeet) {
    struct Case {
        std::string name;
        std::uint32_t plain;
        std::uint32_t stored;
        std::string expected;
        const char* why;
    };
    const Case cases[] = {
        {"README.TXT", 10000, 5000, "readme.txt", "padded name, ratio 50"},
        {"EMPTY.DAT", 0, 0, "empty.dat", "empty entry, ratio 0 with its extra space"},
        {"GROWN.BIN", 100, 120, "grown.bin", "negative ratio"},
        {"A-LONGER-NAME.TXT", 123, 123, "a-longer-name.txt", "name longer than 13"},
        // Name of 14 characters ending in digits straight against an 8-digit size.
        {"REPORT-2024-01", 12345678, 12345678, "report-2024-01", "no space between columns"},
        {"99", 99, 9, "99", "name made of digits"},
        {"MY FILE.TXT", 5, 5, "my file.txt", "space inside a name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string line = FormatEntryLine(Entry(c.name, c.plain, c.stored));
        EXPECT_EQ(EntryNameOfLine(line, c.plain), c.expected) << line;
    }
}

TEST(EntryNameMatches, IgnoresTheCaseOfAsciiLettersOnly) {
    EXPECT_TRUE(EntryNameMatches("README.TXT", "readme.txt"));
    EXPECT_TRUE(EntryNameMatches("ReadMe.txt", "readme.txt"));
    EXPECT_FALSE(EntryNameMatches("readme", "readme.txt"));
    // "É" and "é" are different bytes; only A-Z fold.
    EXPECT_FALSE(EntryNameMatches("\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"));
}

TEST(TerminalSafe, EscapesEveryByteATerminalWouldActOn) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"plain NAME.TXT\n", "plain NAME.TXT\n"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},      // valid UTF-8 stays
        {"\x1b[2J", "\\x1B[2J"},             // escape sequence
        {"bell\x07", "bell\\x07"},           // control byte
        {"del\x7F", "del\\x7F"},             // DEL
        {"c1\xC2\x9B", "c1\\xC2\\x9B"},      // CSI as a UTF-8 C1 control
        {"raw\x9B", "raw\\x9B"},             // CSI as a lone 8-bit byte
        {"cut\xE2\x82", "cut\\xE2\\x82"},    // sequence cut short
        {"over\xC0\xAF", "over\\xC0\\xAF"},  // overlong "/"
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TerminalSafe(c.text), c.expected);
    }
}

TEST(MessageLines, EachCarriageReturnIsALineBreak) {
    EXPECT_EQ(MessageLines("Source and target must be disk files\rwhen decrypting."),
              "Source and target must be disk files\nwhen decrypting.");
}

TEST(CutToColumns, NeverSplitsASequence) {
    EXPECT_EQ(CutToColumns("abcdef", 4), "abcd");
    EXPECT_EQ(CutToColumns("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(CutToColumns("ab", 5), "ab");
}

}  // namespace
}  // namespace tarnel::cli
