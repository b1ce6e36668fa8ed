#include "platform/filesystem.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace tarnel {
namespace {

// One number printed by coreutils' stat -f, an implementation independent of ours.
std::uint64_t StatF(const char* format, const std::string& path) {
    const std::string command = std::string("stat -f -c ") + format + " '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return 0;
    }
    unsigned long long value = 0;
    if (std::fscanf(pipe, "%llu", &value) != 1) {
        ADD_FAILURE() << "no number from " << command;
    }
    pclose(pipe);
    return value;
}

TEST(FilesystemTest, ClusterSizeIsTheFundamentalBlockSize) {
    const std::string dir = testing::TempDir();
    EXPECT_EQ(ClusterSize(dir), StatF("%S", dir));
    EXPECT_GT(ClusterSize(dir), 0u);
}

TEST(FilesystemTest, UnqueryablePathsGiveZeroAndNothing) {
    EXPECT_EQ(ClusterSize("/nonexistent/tarnel/path"), 0u);
    EXPECT_FALSE(FreeSpace("/nonexistent/tarnel/path").has_value());
}

TEST(FilesystemTest, FreeSpaceCountsWhatThisProcessMayUse) {
    const std::string dir = testing::TempDir();
    const auto free = FreeSpace(dir);
    ASSERT_TRUE(free.has_value());
    const std::uint64_t unit = StatF("%S", dir);
    const std::uint64_t expected = unit * StatF(geteuid() == 0 ? "%f" : "%a", dir);
    // Others write to this filesystem meanwhile; the reserve for root (usually 5 %) is far larger
    // than that drift, so the two readings still tell f_bfree and f_bavail apart.
    const std::uint64_t drift = 256ull << 20;
    EXPECT_LT(*free > expected ? *free - expected : expected - *free, drift);
}

// A small tmpfs of our own gives exact figures. Skipped where mounting is not allowed.
class TmpfsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tarnel-tmpfs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        if (mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=1m") != 0) {
            rmdir(dir_.c_str());
            dir_.clear();
            GTEST_SKIP() << "cannot mount a tmpfs here (needs CAP_SYS_ADMIN)";
        }
    }
    void TearDown() override {
        if (!dir_.empty()) {
            umount(dir_.c_str());
            rmdir(dir_.c_str());
        }
    }
    std::string dir_;
};

TEST_F(TmpfsTest, FreeSpaceIsExactAndShrinksByWhatIsWritten) {
    const std::uint64_t unit = ClusterSize(dir_);
    ASSERT_EQ(unit, static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)));
    // tmpfs reserves nothing for root, so both rules give the same figure.
    EXPECT_EQ(FreeSpace(dir_), std::optional<std::uint64_t>(1u << 20));
    std::ofstream(dir_ + "/f", std::ios::binary) << std::string(3 * unit + 1, 'x');
    EXPECT_EQ(FreeSpace(dir_), std::optional<std::uint64_t>((1u << 20) - 4 * unit));
    EXPECT_EQ(ClusterSize(dir_ + "/f"), unit);
}

}  // namespace
}  // namespace tarnel
