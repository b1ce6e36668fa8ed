#include "host/file_list.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/filesystem.h"

namespace tarnel {
namespace {

// Sizes and cluster sizes by path; unknown paths read as missing (zeros).
struct FakeDisk {
    std::map<std::string, FileFacts> files;
    FileProbe Probe() {
        return [this](const std::string& path) {
            auto it = files.find(path);
            return it == files.end() ? FileFacts{} : it->second;
        };
    }
};

TEST(FileListTest, SortsWithoutRegardToCaseTiesInByteOrder) {
    FileList list([](const std::string&) { return FileFacts{}; });
    for (const char* p : {"/d/b.txt", "/d/B.txt", "/d/a.TXT", "/d/_x", "/d/A.txt", "/d/b.txt"}) {
        ASSERT_TRUE(list.Add(p));
    }
    // "_" (0x5F) lies between the upper- and lower-case letters: folding decides, not raw bytes.
    const std::vector<std::string> expected = {"/d/A.txt", "/d/a.TXT", "/d/B.txt",
                                               "/d/b.txt", "/d/b.txt", "/d/_x"};
    EXPECT_EQ(list.Lines(), expected);
}

TEST(FileListTest, LessIsCaseInsensitiveThenBytewise) {
    struct Case {
        const char* a;
        const char* b;
        bool less;
    };
    const Case cases[] = {
        {"abc", "ABD", true}, {"ABD", "abc", false}, {"ABC", "abc", true}, {"abc", "ABC", false},
        {"ab", "ABC", true},  {"abc", "abc", false}, {"Z", "_", true},     {"\xC3\xA9", "z", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileListLess(c.a, c.b), c.less) << c.a << " < " << c.b;
    }
}

TEST(FileListTest, SlackOfSizes) {
    struct Case {
        std::uint64_t size;
        std::uint32_t cluster;
        std::uint64_t slack;
    };
    const Case cases[] = {
        {1, 2048, 2047},
        {2048, 2048, 0},
        {0, 2048, 0},
        {2049, 2048, 2047},
        {4095, 4096, 1},
        {5, 0, 0},
        {(1ull << 33) + 1, 4096, 4095},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SlackOf(c.size, c.cluster), c.slack) << c.size << " / " << c.cluster;
    }
}

TEST(FileListTest, TotalsFollowAddRemoveClearAndCopy) {
    FakeDisk disk;
    disk.files["/a"] = {1, 2048};
    disk.files["/b"] = {2048, 2048};
    disk.files["/c"] = {3ull << 30, 4096};  // 3 GiB: totals must not wrap at 32 bits
    FileList list(disk.Probe());
    for (const char* p : {"/a", "/b", "/c", "/a"}) {
        list.Add(p);
    }
    EXPECT_EQ(list.fileTotalBytes(), 1 + 2048 + (3ull << 30) + 1);
    EXPECT_EQ(list.fileTotalSlack(), 2047u * 2);

    // The file changes on the disk; removing still subtracts what was added.
    disk.files["/a"] = {100000, 2048};
    list.Select(1);  // the second "/a"
    list.RemoveSelected();
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"/a", "/b", "/c"}));
    EXPECT_EQ(list.fileTotalBytes(), 1 + 2048 + (3ull << 30));
    EXPECT_EQ(list.fileTotalSlack(), 2047u);

    list.Select(0);
    list.Select(2);
    FileList copy(disk.Probe());
    copy.Add("/b");
    copy.CopyFrom(list);
    EXPECT_EQ(copy.Lines(), list.Lines());
    EXPECT_EQ(copy.fileTotalBytes(), list.fileTotalBytes());
    EXPECT_EQ(copy.fileTotalSlack(), list.fileTotalSlack());
    EXPECT_EQ(copy.SelectedCount(), 0u);

    list.RemoveSelected();
    EXPECT_EQ(list.Lines(), std::vector<std::string>{"/b"});
    EXPECT_EQ(list.fileTotalBytes(), 2048u);
    EXPECT_EQ(list.fileTotalSlack(), 0u);

    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.fileTotalBytes(), 0u);
    EXPECT_EQ(list.fileTotalSlack(), 0u);
}

TEST(FileListTest, SelectionStaysWithItsLineWhenLinesAreInsertedBefore) {
    FileList list([](const std::string&) { return FileFacts{}; });
    list.Add("/m");
    list.Select(0);
    list.Add("/a");
    EXPECT_FALSE(list.IsSelected(0));
    EXPECT_TRUE(list.IsSelected(1));
    EXPECT_EQ(list.Line(1), "/m");
}

TEST(FileListTest, HoldsAtMostOneThousandLines) {
    FileList list([](const std::string&) { return FileFacts{10, 0}; });
    for (int i = 0; i < 999; ++i) {
        ASSERT_TRUE(list.Add("/f" + std::to_string(i)));
    }
    EXPECT_FALSE(list.IsFull());
    EXPECT_TRUE(list.Add("/last"));
    EXPECT_TRUE(list.IsFull());
    EXPECT_FALSE(list.Add("/refused"));
    EXPECT_EQ(list.Count(), FileList::kMaxLines);
    EXPECT_EQ(list.fileTotalBytes(), 10000u);
}

TEST(FileListTest, SummaryTexts) {
    FakeDisk disk;
    disk.files["/one"] = {512, 0};
    disk.files["/tiny"] = {1, 0};
    disk.files["/empty"] = {0, 0};
    struct Case {
        std::vector<std::string> paths;
        const char* text;
    };
    const Case cases[] = {
        {{}, "0 files, 0 bytes"},          {{"/one"}, "1 file, 512 bytes"},
        {{"/tiny"}, "1 file, 1 bytes"},    {{"/tiny", "/empty"}, "2 files, 1 bytes"},
        {{"/missing"}, "1 file, 0 bytes"},
    };
    for (const Case& c : cases) {
        FileList list(disk.Probe());
        for (const std::string& p : c.paths) {
            list.Add(p);
        }
        EXPECT_EQ(list.SummaryText(), c.text);
    }
}

TEST(FileListTest, DiskProbeReadsSizeAndClusterSize) {
    char path[] = "/tmp/tarnel-filelist-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "12345", 5), 5);
    close(fd);
    const FileFacts facts = ProbeFileOnDisk(path);
    EXPECT_EQ(facts.size, 5u);
    EXPECT_EQ(facts.clusterSize, ClusterSize(path));
    EXPECT_GT(facts.clusterSize, 0u);
    std::remove(path);
    EXPECT_EQ(ProbeFileOnDisk(path).size, 0u);
}

}  // namespace
}  // namespace tarnel
