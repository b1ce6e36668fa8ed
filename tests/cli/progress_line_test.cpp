// The progress line at the terminal's width: a long name gives way, the percentages never do.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "cli/progress_line.h"

namespace tarnel::cli {
namespace {

// Counts the bytes that do not have the form 10xxxxxx, so a UTF-8 sequence counts once, at its
// lead byte: "\xc3\xa9" is two bytes but one column. Every character is taken to be one column
// wide, which holds for the names used here.
std::size_t Columns(const std::string& text) {
    std::size_t n = 0;
    for (const char c : text) {
        n += (static_cast<unsigned char>(c) & 0xC0u) != 0x80u ? 1 : 0;
    }
    return n;
}

TEST(ProgressLineText, TheFiguresStayWholeAtEveryWidth) {
    struct Case {
        const char* panel;
        std::size_t columns;
        const char* mustShow;  // besides the figures
    };
    // Must outlive the cases, which keep only its c_str() pointer.
    const std::string longPath =
        "/srv/archive/2026/projects/customer-records/quarterly/reports/final-report-v7.pdf";
    const Case cases[] = {
        {"short.txt", 80, "short.txt"},
        {longPath.c_str(), 80, "report-v7.pdf"},
        {longPath.c_str(), 60, "v7.pdf"},
        {longPath.c_str(), 120, "final-report-v7.pdf"},
        {longPath.c_str(), 40, ""},
        {longPath.c_str(), 20, ""},
        {"/tmp/\xc3\xa9t\xc3\xa9/\xc3\xa4\xc3\xb6\xc3\xbc-lange-Namen-\xc3\xa9\xc3\xa9\xc3\xa9.txt",
         50, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.panel) + " at " + std::to_string(c.columns));
        ProgressLine line(-1, false);
        line.SetCaption("1-Pass File Wipe");
        line.SetPanel(c.panel);
        line.SetMeter1(42);
        line.SetMeter2(100);
        const std::string text = line.Text(c.columns);
        // The last column has to stay free: at 80 columns the text may fill 79.
        EXPECT_LE(Columns(text), c.columns - 1);
        EXPECT_NE(text.find("42%  all 100%"), std::string::npos) << text;
        // An empty mustShow is found in any text, so those rows check only the width and the
        // figures.
        EXPECT_NE(text.find(c.mustShow), std::string::npos) << text;
        // No UTF-8 sequence is split.
        EXPECT_EQ((static_cast<unsigned char>(text.back()) & 0xC0u) == 0x80u ||
                      static_cast<unsigned char>(text.back()) < 0x80u,
                  true);
    }
}

TEST(ProgressLineText, ALineThatFitsIsShownAsItIs) {
    ProgressLine line(-1, false);
    line.SetCaption("1-Pass File Wipe");
    line.SetPanel("a.txt");
    line.SetMeter1(50);
    line.SetMeter2(25);
    // Meter 1 drives the bar, 50% filling 10 of its 20 cells, while meter 2 shows only as a
    // number. The whole takes 61 columns, within the 79 allowed, so nothing is cut.
    EXPECT_EQ(line.Text(80), "1-Pass File Wipe  a.txt  [##########          ]  50%  all 25%");
}

}  // namespace
}  // namespace tarnel::cli
