// The one escape for text on its way to a screen, shared by tarnel2, tarnel and trnsfx.
#include "platform/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnel {
namespace {

struct ShownCase {
    // A std::string and not a C string, so that the NUL case can carry a zero byte in the middle.
    std::string text;
    // A byte that passes unescaped. With 0 nothing is kept, not even NUL itself, as the NUL case
    // shows.
    char keep;
    std::string shown;
    const char* why;
};

// An escaped byte becomes a backslash, an x and two upper-case hex digits. A refused character is
// escaped whole, one group for each byte, so the three bytes of U+202E turn into twelve
// characters.
TEST(ShownText, EscapesWhatCouldActOnTheScreenOrReorderItByteByByte) {
    const ShownCase cases[] = {
        {"plain NAME.TXT", 0, "plain NAME.TXT", "printable ASCII"},
        {"caf\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x94\x92", 0, "caf\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x94\x92",
         "valid UTF-8 of two, three and four bytes"},
        {"\x1b[2J", 0, "\\x1B[2J", "an escape sequence"},
        {"tab\there", 0, "tab\\x09here", "a tab"},
        {"line\nfeed", 0, "line\\x0Afeed", "a line feed, unless kept"},
        {"line\nfeed\r", '\n', "line\nfeed\\x0D", "the kept byte passes, nothing else does"},
        {"del\x7F", 0, "del\\x7F", "DEL"},
        {"c1\xC2\x80\xC2\x9B\xC2\x9F", 0, "c1\\xC2\\x80\\xC2\\x9B\\xC2\\x9F",
         "C1 controls as UTF-8, first and last"},
        {"\xC2\xA0nbsp", 0, "\xC2\xA0nbsp", "U+00A0 is past the C1 block"},
        {"raw\x9B\x80", 0, "raw\\x9B\\x80", "C1 as lone 8-bit bytes"},
        {"latin\xE9", 0, "latin\\xE9", "a Latin-1 byte is not UTF-8"},
        {"cut\xE2\x82", 0, "cut\\xE2\\x82", "a sequence cut short"},
        {"over\xC0\xAF", 0, "over\\xC0\\xAF", "an overlong slash"},
        {"sur\xED\xA0\x80", 0, "sur\\xED\\xA0\\x80", "a surrogate"},
        {"big\xF4\x90\x80\x80", 0, "big\\xF4\\x90\\x80\\x80", "past U+10FFFF"},
        {"evil\xE2\x80\xAEtxt.exe", 0, "evil\\xE2\\x80\\xAEtxt.exe", "RIGHT-TO-LEFT OVERRIDE"},
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", 0,
         "\\xE2\\x80\\xAA\\xE2\\x80\\xAB\\xE2\\x80\\xAC\\xE2\\x80\\xAD", "embeddings U+202A-D"},
        {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", 0,
         "\\xE2\\x81\\xA6\\xE2\\x81\\xA7\\xE2\\x81\\xA8\\xE2\\x81\\xA9", "isolates U+2066-9"},
        {"\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", 0, "\\xE2\\x80\\x8E\\xE2\\x80\\x8F\\xD8\\x9C",
         "the marks LRM, RLM and ALM"},
        {"\xE2\x80\xA9\xE2\x81\xAA", 0, "\xE2\x80\xA9\xE2\x81\xAA",
         "neighbours of the bidirectional controls pass"},
        {std::string("nul\0x", 5), 0, "nul\\x00x", "NUL"},
        {"", 0, "", "empty"},
    };
    for (const ShownCase& c : cases) {
        EXPECT_EQ(ShownText(c.text, c.keep), c.shown) << c.why;
        // This holds only because a backslash passes as it is; if it were escaped too, the second
        // pass would change the output of the first.
        EXPECT_EQ(ShownText(ShownText(c.text, c.keep), c.keep), c.shown)
            << "escaping twice changes nothing: " << c.why;
    }
}

TEST(ShownText, TheSinkGetsEveryByteInOrder) {
    // The stub writes through a sink piece by piece; the pieces add up to the whole.
    std::string pieces;
    int calls = 0;
    struct Sink {
        std::string* out;
        int* calls;
    } sink{&pieces, &calls};
    // The literal is split because a hex escape takes in every hex digit after it: "\x01b" in one
    // piece would be the single byte 0x1B.
    const std::string text =
        "a\x01"
        "b\xE2\x80\xAE"
        "c";
    // The lambda captures nothing and reaches its state through the context pointer, so sink and
    // the two variables it points to must live until the call returns.
    WriteShownText(
        text.data(), text.size(), 0,
        [](void* context, const char* bytes, std::size_t count) {
            auto* s = static_cast<Sink*>(context);
            s->out->append(bytes, count);
            ++*s->calls;
        },
        &sink);
    EXPECT_EQ(pieces, "a\\x01b\\xE2\\x80\\xAEc");
    // A sink has to append, since one call need not bring the whole text.
    EXPECT_GT(calls, 1);
}

}  // namespace
}  // namespace tarnel
