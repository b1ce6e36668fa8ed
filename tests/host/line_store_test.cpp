#include "host/line_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnel {
namespace {

std::vector<std::string> LinesOf(const LineStore& store) {
    return {store.begin(), store.end()};
}

TEST(LineStoreTest, AppendReplaceReadCountFromOne) {
    LineStore store;
    EXPECT_TRUE(store.Append("first"));
    EXPECT_TRUE(store.Append(""));
    EXPECT_TRUE(store.Append("third"));
    EXPECT_EQ(store.Count(), 3u);
    EXPECT_EQ(store.Line(1), "first");
    EXPECT_EQ(store.Line(3), "third");
    EXPECT_TRUE(store.Replace(2, "second"));
    EXPECT_EQ(LinesOf(store), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_FALSE(store.Replace(0, "x"));
    EXPECT_FALSE(store.Replace(4, "x"));
    EXPECT_EQ(store.ByteCount(), 16u);

    store.EraseFrom(2);
    EXPECT_EQ(LinesOf(store), std::vector<std::string>{"first"});
    store.EraseFrom(5);
    EXPECT_EQ(store.Count(), 1u);
    EXPECT_EQ(store.ByteCount(), 5u);
    store.Clear();
    EXPECT_TRUE(store.IsEmpty());
    EXPECT_EQ(store.ByteCount(), 0u);
}

TEST(LineStoreTest, LongLinesAndRawBytesPassWhole) {
    LineStore store;
    const std::string longLine(100000, 'q');
    const std::string bytes("\x00\xFF\x7F\xC3", 4);
    ASSERT_TRUE(store.Append(longLine));
    ASSERT_TRUE(store.Append(bytes));
    EXPECT_EQ(store.Line(1), longLine);
    EXPECT_EQ(store.Line(2), bytes);
}

TEST(LineStoreTest, ByteLimitRefusesAndChangesNothing) {
    LineStore store;
    store.SetByteLimit(10);
    EXPECT_TRUE(store.Append("123456"));
    EXPECT_FALSE(store.Append("12345"));
    EXPECT_TRUE(store.Append("1234"));
    EXPECT_FALSE(store.Replace(2, "12345"));
    EXPECT_TRUE(store.Replace(1, "12345"));  // 5 + 4 fits again
    EXPECT_EQ(LinesOf(store), (std::vector<std::string>{"12345", "1234"}));
    EXPECT_EQ(store.ByteCount(), 9u);

    EXPECT_FALSE(store.AssignText("aaaa\nbbbb\ncccc"));
    EXPECT_EQ(LinesOf(store), (std::vector<std::string>{"aaaa", "bbbb"}));
}

TEST(LineStoreTest, AssignTextSplitsAtEveryKindOfLineBreak) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\n\r\n", {"a", ""}},
        {"\n", {""}},
        {"a\n\rb", {"a", "", "b"}},
    };
    for (const Case& c : cases) {
        LineStore store;
        store.Append("old");
        EXPECT_TRUE(store.AssignText(c.text));
        EXPECT_EQ(LinesOf(store), c.lines) << "text: " << testing::PrintToString(c.text);
    }
}

TEST(LineStoreTest, JoinedTextPutsBreaksOnlyBetweenLines) {
    LineStore store;
    EXPECT_EQ(store.JoinedText(), "");
    store.Append("a");
    store.Append("");
    store.Append("c");
    EXPECT_EQ(store.JoinedText(), "a\n\nc");
    EXPECT_EQ(store.JoinedText("\r\n"), "a\r\n\r\nc");
}

}  // namespace
}  // namespace tarnel
