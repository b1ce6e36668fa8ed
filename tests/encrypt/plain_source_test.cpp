#include "encrypt/plain_source.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/binary_layout.h"
#include "host/line_store.h"
#include "support/scratch_files.h"

namespace tarnel {
namespace {

using testing_support::ScratchDir;
using testing_support::WriteWhole;

// Every block of one pass, checking that only the last is short and that AtEnd rises with it.
std::string ReadPass(PlainSource& source) {
    source.Start();
    std::string bytes;
    std::vector<std::uint8_t> block(kDataBlockSize);
    while (!source.AtEnd()) {
        const std::size_t n = source.Read(block.data());
        EXPECT_TRUE(n == kDataBlockSize || source.AtEnd()) << "a short block before the end";
        bytes.append(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return bytes;
}

TEST(TextSourceTest, GivesEveryLineWithItsCrLfAcrossBlockBoundaries) {
    struct Case {
        const char* why;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"no lines", {}},
        {"one empty line", {""}},
        {"CR LF ends the first block exactly", {std::string(kDataBlockSize - 2, 'a')}},
        {"CR ends the first block, LF starts the second", {std::string(kDataBlockSize - 1, 'b')}},
        {"a line longer than two blocks", {std::string(2 * kDataBlockSize + 5, 'c'), "d"}},
        {"many short lines", std::vector<std::string>(5000, "line")},
    };
    for (const Case& c : cases) {
        LineStore store;
        std::string expected;
        for (const std::string& line : c.lines) {
            store.Append(line);
            expected += line + "\r\n";
        }
        TextSource source(store);
        EXPECT_EQ(ReadPass(source), expected) << c.why;
        // A second pass reads the same bytes again.
        EXPECT_EQ(ReadPass(source), expected) << c.why;
        const SourceFacts facts = source.Facts();
        EXPECT_TRUE(facts.statKnown) << c.why;
        EXPECT_EQ(facts.size, expected.size()) << c.why;
        EXPECT_EQ(TextSize(store), expected.size()) << c.why;
    }
}

TEST(FileSourceTest, PeekReadsARegularFileWithoutMovingTheReadPosition) {
    ScratchDir dir("plain-source");
    ASSERT_FALSE(dir.path().empty());
    std::string content;
    for (std::size_t i = 0; i < kDataBlockSize + 300; ++i) {
        content += static_cast<char>('a' + i % 23);
    }
    WriteWhole(dir / "file", content);

    FileSource source(dir / "file");
    source.Start();
    const SourceFacts facts = source.Facts();
    EXPECT_TRUE(facts.statKnown);
    EXPECT_EQ(facts.size, content.size());
    std::vector<std::uint8_t> block(kDataBlockSize);
    ASSERT_EQ(source.Peek(block.data(), kDataBlockSize), 300u);
    EXPECT_EQ(std::string(block.begin(), block.begin() + 300), content.substr(kDataBlockSize));
    EXPECT_EQ(ReadPass(source), content);
}

TEST(FileSourceTest, ADeviceIsNotPeekedAt) {
    FileSource source("/dev/zero");
    source.Start();
    std::vector<std::uint8_t> block(kDataBlockSize, 0xAA);
    EXPECT_EQ(source.Peek(block.data(), 0), 0u);
    EXPECT_EQ(block[0], 0xAA);
    EXPECT_EQ(source.Read(block.data()), kDataBlockSize);
    EXPECT_FALSE(source.AtEnd());
}

}  // namespace
}  // namespace tarnel
