// The facts tarnel split finds in an ASCII file, counted in one stretch and in several, against
// a line-by-line reading of the whole file.
#include "cli/armour_facts.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/scratch_files.h"

namespace tarnel::cli {
namespace {

using testing_support::ScratchDir;
using testing_support::WriteWhole;

// Line by line: line 3 must be "Begin TRNX03" or "Begin TRNX04" (less one CR), and the first
// later line that is "End TRN" (less one CR) and ends with LF ends the data lines.
ArmourFacts Reference(const std::string& text) {
    ArmourFacts facts;
    facts.opened = true;
    std::size_t at = 0;
    for (std::uint32_t number = 1;; ++number) {
        const std::size_t lf = text.find('\n', at);
        if (lf == std::string::npos) {
            return facts;
        }
        std::string line = text.substr(at, lf - at);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (number == 3) {
            if (line != "Begin TRNX03" && line != "Begin TRNX04") {
                return facts;
            }
            facts.tag = line.substr(9);
        } else if (number > 3 && line == "End TRN") {
            facts.dataLines = number - 4;
            facts.splittable = facts.dataLines >= 2;
            return facts;
        }
        at = lf + 1;
    }
}

std::string Lines(std::size_t count, const std::string& end) {
    std::string text;
    for (std::size_t n = 0; n < count; ++n) {
        text += std::string(64, static_cast<char>('A' + n % 26)) + end;
    }
    return text;
}

TEST(InspectArmourFile, StretchesCountWhatALineByLineReadingFinds) {
    const std::string head = "Save this file as A.ASC\r\n\r\nBegin TRNX04\r\n";
    const std::string big = Lines(20000, "\r\n");  // 1.3 MB: a stretch spans buffers
    struct Case {
        const char* why;
        std::string text;
    };
    const Case cases[] = {
        {"CR LF", head + Lines(50, "\r\n") + "End TRN\r\n"},
        {"LF alone", "x\ny\nBegin TRNX03\n" + Lines(50, "\n") + "End TRN\n"},
        {"large", head + big + "End TRN\r\n" + big},
        {"the first End TRN counts", head + big + "End TRN\n" + Lines(9, "\n") + "End TRN\n"},
        {"End TRN first", head + "End TRN\r\n" + big},
        {"one data line", head + "abc\r\nEnd TRN\r\n"},
        {"End TRN without LF at the end", head + big + "End TRN"},
        {"End TRN with CR only at the end", head + big + "End TRN\r"},
        {"lines like End TRN", head + big + "End TRN \r\nEnd TRNX\nEnd TR\n xEnd TRN\r\n" + big},
        {"no End TRN", head + big},
        {"empty lines", head + "\r\n\n\r\n" + Lines(3, "\r\n") + "\nEnd TRN\n"},
        {"no Begin line", "Save\r\n\r\nBegin TRN\r\n" + Lines(5, "\r\n") + "End TRN\r\n"},
        {"Begin on line 2", "Save\r\nBegin TRNX04\r\n" + Lines(5, "\r\n") + "End TRN\r\n"},
        {"header only", head},
        {"no third line", "Save\r\n\r\nBegin TRNX04"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        const std::string path = dir / "a.asc";
        WriteWhole(path, c.text);
        const ArmourFacts want = Reference(c.text);
        for (const unsigned stretches : {1u, 2u, 3u, 4u, 7u}) {
            SCOPED_TRACE(std::string(c.why) + ", " + std::to_string(stretches) + " stretches");
            const ArmourFacts got = InspectArmourFile(path, stretches);
            EXPECT_TRUE(got.opened);
            EXPECT_EQ(got.splittable, want.splittable);
            EXPECT_EQ(got.dataLines, want.dataLines);
            if (want.splittable) {
                EXPECT_EQ(got.tag, want.tag);
            }
        }
    }
    // Stretches of a few to a few hundred bytes: their edges fall on many places in the lines
    // around the End TRN line, on its LF and on its first byte among them.
    const std::string around = head + Lines(3, "\r\n") + "End TRN\r\n" + Lines(3, "\r\n");
    const std::string path = dir / "b.asc";
    WriteWhole(path, around);
    const ArmourFacts want = Reference(around);
    for (unsigned stretches = 1; stretches <= 64; ++stretches) {
        const ArmourFacts got = InspectArmourFile(path, stretches);
        EXPECT_EQ(got.dataLines, want.dataLines) << stretches;
        EXPECT_EQ(got.splittable, want.splittable) << stretches;
    }
}

TEST(InspectArmourFile, MissingFileIsNotOpened) {
    ScratchDir dir;
    const ArmourFacts facts = InspectArmourFile(dir / "none.asc");
    EXPECT_FALSE(facts.opened);
    EXPECT_NE(facts.openError, 0);
}

}  // namespace
}  // namespace tarnel::cli
