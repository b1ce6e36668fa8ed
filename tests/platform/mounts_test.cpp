#include "platform/mounts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/io_error.h"
#include "support/scratch_files.h"

namespace tarnel {
namespace {

namespace fs = std::filesystem;

TEST(MountEscapes, DecodeOctalTriplesOnly) {
    struct Case {
        const char* field;
        const char* decoded;
    };
    const Case cases[] = {
        {"/plain", "/plain"},
        {"/usb\\040stick", "/usb stick"},
        {"/a\\011b\\012c\\134d", "/a\tb\nc\\d"},
        {"/\\303\\244", "/\xc3\xa4"},
        // Not three octal digits: left as written.
        {"/trail\\04", "/trail\\04"},
        {"/digits\\089", "/digits\\089"},
        {"\\", "\\"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeMountEscapes(c.field), c.decoded) << c.field;
    }
}

TEST(MountTable, ParsesFieldsAroundTheOptionalOnes) {
    const std::string text =
        "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw,discard\n"
        "46 28 0:41 /sub /mnt/usb\\040stick ro,nosuid - vfat /dev/sdb\\0401 rw,fmask=0022\n"
        "47 28 0:42 / /srv rw master:3 propagate_from:2 - fuse.sshfs me@host:/x rw\n"
        "garbage line\n"
        "48 28 0:43 / /short rw - tmpfs\n"
        "49 28 x:y / /bad rw - tmpfs tmpfs rw\n"
        "50 28 0:44 / /no-newline rw - tmpfs tmpfs rw";
    const std::vector<MountEntry> table = ParseMountInfo(text);
    ASSERT_EQ(table.size(), 4u);

    EXPECT_EQ(table[0].device, makedev(254, 0));
    EXPECT_EQ(table[0].mountPoint, "/");
    EXPECT_EQ(table[0].fsType, "ext4");
    EXPECT_EQ(table[0].source, "/dev/vda");
    EXPECT_EQ(table[0].superOptions, "rw,discard");
    EXPECT_FALSE(table[0].readOnly());

    EXPECT_EQ(table[1].root, "/sub");
    EXPECT_EQ(table[1].mountPoint, "/mnt/usb stick");
    EXPECT_EQ(table[1].source, "/dev/sdb 1");
    EXPECT_TRUE(table[1].readOnly());

    EXPECT_EQ(table[2].fsType, "fuse.sshfs");
    EXPECT_EQ(table[2].source, "me@host:/x");

    EXPECT_EQ(table[3].mountPoint, "/no-newline");
}

TEST(MountTable, ReadOnlyIsAWholeOption) {
    MountEntry entry;
    for (const char* options : {"rw", "rw,errors=remount-ro", "rootcontext=ro"}) {
        entry.options = options;
        EXPECT_FALSE(entry.readOnly()) << options;
    }
    for (const char* options : {"ro", "ro,relatime", "nosuid,ro"}) {
        entry.options = options;
        EXPECT_TRUE(entry.readOnly()) << options;
    }
}

class MountPointTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        dir_ = scratch_.path();
        fs::create_directories(dir_ + "/inner/deeper");
        std::ofstream(dir_ + "/inner/deeper/file").close();
        struct stat st {};
        ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
        device_ = st.st_dev;
    }

    MountEntry Mount(const std::string& at, dev_t device) const {
        MountEntry entry;
        entry.mountPoint = at;
        entry.device = device;
        return entry;
    }

    testing_support::ScratchDir scratch_{"tarnel-mounts"};
    std::string dir_;
    dev_t device_ = 0;
};

TEST_F(MountPointTest, LongestContainingMountOfTheSameDevice) {
    const dev_t other = makedev(999, 999);
    const std::string file = dir_ + "/inner/deeper/file";
    struct Case {
        const char* what;
        std::vector<MountEntry> table;
        std::string expected;
    };
    const Case cases[] = {
        {"only the root", {Mount("/", device_)}, "/"},
        {"the longer one wins",
         {Mount("/", device_), Mount(dir_ + "/inner", device_)},
         dir_ + "/inner"},
        {"a prefix of a name is not a parent",
         {Mount("/", device_), Mount(dir_ + "/inn", device_)},
         "/"},
        {"another device at a longer place is not it",
         {Mount("/", device_), Mount(dir_ + "/inner", other)},
         "/"},
        {"on top of a place wins over what lies below",
         {Mount("/", device_), Mount(dir_, other), Mount(dir_, device_)},
         dir_},
        {"no mount of the device: the longest containing one",
         {Mount("/", other), Mount(dir_, other)},
         dir_},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MountPointOf(file, c.table), c.expected) << c.what;
    }
    // A link is resolved before the search.
    fs::create_symlink(dir_ + "/inner/deeper", dir_ + "/link");
    EXPECT_EQ(
        MountPointOf(dir_ + "/link/file", {Mount("/", device_), Mount(dir_ + "/inner", device_)}),
        dir_ + "/inner");
}

TEST_F(MountPointTest, ThisProcessFindsTheMountOfAPath) {
    // The test directory lies on some mount of this machine; whichever it is, it holds the path
    // and carries the directory's device.
    const std::string found = MountPointOf(dir_);
    struct stat st {};
    ASSERT_EQ(::stat(found.c_str(), &st), 0);
    EXPECT_TRUE(found == "/" || dir_.rfind(found + "/", 0) == 0) << found;
    EXPECT_EQ(st.st_dev, device_) << found;
}

TEST_F(MountPointTest, MissingPathThrowsWithErrno) {
    try {
        MountPointOf(dir_ + "/absent", {Mount("/", device_)});
        FAIL() << "no exception";
    } catch (const IoError& error) {
        EXPECT_EQ(error.error(), ENOENT);
        EXPECT_NE(std::string(error.what()).find(dir_ + "/absent"), std::string::npos);
    }
}

TEST(SwapsTable, NamesBelowTheHeadingDecoded) {
    const std::string text =
        "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
        "/dev/vdb2                               partition\t2097148\t\t0\t\t-2\n"
        "/swap\\040files/one\\134two                file\t\t1024\t\t0\t\t-3\n"
        "\n";
    const std::vector<std::string> names = ParseSwapsTable(text);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "/dev/vdb2");
    EXPECT_EQ(names[1], "/swap files/one\\two");
    EXPECT_TRUE(ParseSwapsTable("Filename Type Size Used Priority\n").empty());
}

class ActiveSwapTest : public MountPointTest {
  protected:
    void TearDown() override {
        SetSwapsTablePath("");
        ::unsetenv("TARNEL_SWAPS_TABLE");
        MountPointTest::TearDown();
    }
    void Table(const std::string& names) {
        std::ofstream(dir_ + "/swaps") << "Filename\tType\tSize\tUsed\tPriority\n" << names;
        SetSwapsTablePath(dir_ + "/swaps");
    }
};

TEST_F(ActiveSwapTest, ComparesFilesNotSpellings) {
    const std::string file = dir_ + "/inner/deeper/file";
    fs::create_directory_symlink(dir_ + "/inner", dir_ + "/alias");

    Table(file + " file 8 0 -2\n");
    EXPECT_TRUE(IsActiveSwap(file));
    EXPECT_TRUE(IsActiveSwap(dir_ + "/alias/deeper/file"));

    Table(dir_ + "/alias/deeper/../deeper/file file 8 0 -2\n");
    EXPECT_TRUE(IsActiveSwap(file));

    Table("/dev/vdz9 partition 8 0 -2\n" + dir_ + "/inner file 8 0 -2\n");
    EXPECT_FALSE(IsActiveSwap(file));

    // An entry that can no longer be examined still counts by its name.
    Table(dir_ + "/gone file 8 0 -2\n");
    EXPECT_TRUE(IsActiveSwap(dir_ + "/gone"));
    EXPECT_FALSE(IsActiveSwap(file));
}

TEST_F(ActiveSwapTest, TableComesFromSetterThenEnvironmentThenProc) {
    EXPECT_EQ(SwapsTablePath(), "/proc/swaps");
    ::setenv("TARNEL_SWAPS_TABLE", "/from/environment", 1);
    EXPECT_EQ(SwapsTablePath(), "/from/environment");
    SetSwapsTablePath("/from/setter");
    EXPECT_EQ(SwapsTablePath(), "/from/setter");
}

TEST_F(ActiveSwapTest, MissingTableIsNoSwapButAnUnreadableOneThrows) {
    const std::string file = dir_ + "/inner/deeper/file";
    SetSwapsTablePath(dir_ + "/absent");
    EXPECT_FALSE(IsActiveSwap(file));

    SetSwapsTablePath(dir_ + "/inner");
    try {
        IsActiveSwap(file);
        FAIL() << "no exception";
    } catch (const IoError& error) {
        EXPECT_EQ(error.error(), EISDIR);
    }
}

}  // namespace
}  // namespace tarnel
