// The one name rule of the writer and the readers, and how the lists show a stored name.
#include "format/archive_names.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnel {
namespace {

struct NameCase {
    std::string name;
    bool storable;     // the writer takes it
    bool readable;     // a reader takes it ...
    std::string read;  // ... as this
    const char* why;
};

TEST(ArchiveNames, TheWriterTakesExactlyWhatTheReadersGiveBackUnchanged) {
    const NameCase cases[] = {
        {"report.pdf", true, true, "report.pdf", "lower case is kept"},
        {"Report.PDF", true, true, "Report.PDF", "so is mixed case"},
        {"caf\xC3\xA9 \xE2\x80\xAE.txt", true, true, "caf\xC3\xA9 \xE2\x80\xAE.txt",
         "bytes from 0x80 up are data (shown escaped, never refused)"},
        {".hidden", true, true, ".hidden", "a leading dot is a name"},
        {"tab\tname.txt", false, false, "tab\tname.txt", "a control byte"},
        {"del\x7F", false, false, "del\x7F", "DEL"},
        {"name\\", false, false, "", "a trailing backslash leaves nothing"},
        {"dos\\name.txt", false, true, "name.txt", "a reader keeps only the last component"},
        {"dir/name.txt", false, true, "name.txt", ""},
        {"", false, false, "", "empty"},
        {".", false, false, ".", ""},
        {"..", false, false, "..", ""},
        {std::string(255, 'n'), true, true, std::string(255, 'n'), "the longest name"},
        {std::string(256, 'n'), false, true, std::string(256, 'n'), "one byte more"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(IsStorableName(c.name.data(), c.name.size()), c.storable) << c.why;
        std::string reduced = c.name;
        std::size_t length = reduced.size();
        EXPECT_EQ(ReduceArchiveName(reduced.data(), length), c.readable) << c.why;
        EXPECT_EQ(reduced.substr(0, length), c.read) << c.why;
        if (c.storable) {
            EXPECT_EQ(reduced.substr(0, length), c.name) << "read back unchanged: " << c.why;
        }
    }
}

TEST(ArchiveNames, NamesClashWithoutRegardToTheCaseOfAsciiLetters) {
    struct Case {
        std::string a;
        std::string b;
        bool clash;
    };
    const Case cases[] = {
        {"a.txt", "A.TXT", true},  {"Report.pdf", "rEPORT.PDF", true},
        {"a.txt", "a.txt", true},  {"a.txt", "a.txt ", false},
        {"a.txt", "b.txt", false}, {"\xC3\xA9.txt", "\xC3\x89.txt", false},  // only A-Z fold
        {"[", "{", false},  // 0x5B and 0x7B differ by 0x20 too
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NamesClash(c.a.data(), c.a.size(), c.b.data(), c.b.size()), c.clash)
            << c.a << " / " << c.b;
    }
}

TEST(ArchiveNames, AListedNameIsFoldedOnlyWhenItHasNoLowerCaseLetter) {
    EXPECT_EQ(ListedName("README.TXT"), "readme.txt");
    EXPECT_EQ(ListedName("ReadMe.TXT"), "ReadMe.TXT");
    EXPECT_EQ(ListedName("report.pdf"), "report.pdf");
    EXPECT_EQ(ListedName("\xC3\x89T\xC3\x89.TXT"), "\xC3\x89t\xC3\x89.txt");
    EXPECT_EQ(ListedName("2024-01_12"), "2024-01_12");
    EXPECT_EQ(ListedName(""), "");
}

}  // namespace
}  // namespace tarnel
