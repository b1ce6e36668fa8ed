// The platform calls the wipers rely on: the filesystem kinds, the drive list of the Wipe page,
// the exclusive open, the directory search and the shared-extents probe.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/directory_search.h"
#include "platform/exclusive_open.h"
#include "platform/file.h"
#include "platform/mounts.h"
#include "platform/shared_extents.h"
#include "support/scratch_files.h"

namespace tarnel {
namespace {

namespace fs = std::filesystem;

// The three tests are independent of each other: fuse.gvfsd-fuse counts as both pseudo and remote,
// while plain fuse is neither. Names are compared with case, so "NFS" is not remote, and an empty
// type belongs to no kind.
TEST(FilesystemKinds, TypeTestsLookAtTheTypeOnly) {
    struct Case {
        const char* type;
        bool pseudo;
        bool remote;
        bool copyOnWrite;
    };
    const Case cases[] = {
        {"ext4", false, false, false},
        {"vfat", false, false, false},
        {"xfs", false, false, false},
        {"tmpfs", true, false, false},
        {"proc", true, false, false},
        {"overlay", true, false, false},
        {"squashfs", true, false, false},
        {"cgroup2", true, false, false},
        {"nfs", false, true, false},
        {"nfs4", false, true, false},
        {"cifs", false, true, false},
        {"smb3", false, true, false},
        {"fuse.sshfs", false, true, false},
        {"9p", false, true, false},
        {"ceph", false, true, false},
        {"fuse", false, false, false},
        {"rootfs", true, false, false},
        {"erofs", true, false, false},
        {"nfs3", false, true, false},
        {"davfs", false, true, false},
        {"fuse.gvfsd-fuse", true, true, false},
        {"btrfs", false, false, true},
        {"zfs", false, false, true},
        {"f2fs", false, false, true},
        {"nilfs2", false, false, true},
        {"", false, false, false},
        {"NFS", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsPseudoFsType(c.type), c.pseudo) << c.type;
        EXPECT_EQ(IsRemoteFsType(c.type), c.remote) << c.type;
        EXPECT_EQ(IsCopyOnWriteFsType(c.type), c.copyOnWrite) << c.type;
    }
}

// Ten mounts go in and four come out. The proc and tmpfs mounts are dropped as pseudo, the CD as
// read-only, and the ext4 on /data and the xfs on /backup because another mount covers them.
// Hidden mounts have to be judged with the pseudo ones still in the list: if the tmpfs on /data
// were removed first, the ext4 below it would look like the top mount.
TEST(WipeDrives, OnlyTheTopMountOfEachPlaceAndNoPseudoOrReadOnlyOnes) {
    // The first two numbers of a line are the mount's own id and its parent's. Mount 35 covers
    // /data as a child of 34, while 36 and 37 share the parent 28 and the later line wins. The
    // \040 is an octal escape for a space and must come out decoded.
    const std::string text =
        "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "29 28 0:5 / /proc rw - proc proc rw\n"
        "30 28 0:30 / /tmp rw - tmpfs tmpfs rw\n"
        "31 28 8:17 / /media/usb\\040stick rw - vfat /dev/sdb1 rw\n"
        "32 28 8:33 / /mnt/cd ro - iso9660 /dev/sr0 ro\n"
        "33 28 0:40 / /srv/share rw - nfs4 server:/x rw\n"
        "34 28 8:49 / /data rw - ext4 /dev/sdd1 rw\n"
        "35 34 0:41 / /data rw - tmpfs tmpfs rw\n"
        "36 28 8:65 / /backup rw - xfs /dev/sde1 rw\n"
        "37 28 8:81 / /backup rw - btrfs /dev/sdf1 rw\n";
    std::vector<std::string> points;
    std::vector<std::string> types;
    for (const MountEntry& entry : WipeDriveList(ParseMountInfo(text))) {
        points.push_back(entry.mountPoint);
        types.push_back(entry.fsType);
    }
    // /data is hidden under a tmpfs; /backup's top mount is the btrfs one.
    EXPECT_EQ(points, (std::vector<std::string>{"/", "/media/usb stick", "/srv/share", "/backup"}));
    EXPECT_EQ(types, (std::vector<std::string>{"ext4", "vfat", "nfs4", "btrfs"}));
}

TEST(WipeDrives, MountOfAPathReadsTheTableInUse) {
    const testing_support::ScratchDir scratch("tarnel-mountof");
    const std::string& dir = scratch.path();
    ASSERT_FALSE(dir.empty());
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    const std::string table = dir + "/mountinfo";
    std::ofstream(table) << "1 0 " << major(st.st_dev) << ":" << minor(st.st_dev)
                         << " / / rw - ext4 /dev/x rw\n"
                         << "2 1 " << major(st.st_dev) << ":" << minor(st.st_dev) << " / " << dir
                         << " rw - cifs //server/share rw\n";
    SetMountTablePath(table);
    const MountEntry entry = MountOf(dir + "/mountinfo");
    SetMountTablePath("");
    EXPECT_EQ(entry.mountPoint, dir);
    EXPECT_EQ(entry.fsType, "cifs");
    EXPECT_EQ(MountPointOf(dir), MountOf(dir).mountPoint);
}

class ExclusiveOpenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        dir_ = scratch_.path();
    }
    std::string Make(const char* name, mode_t mode) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path) << "content";
        ::chmod(path.c_str(), mode);
        return path;
    }
    testing_support::ScratchDir scratch_{"tarnel-exclusive"};
    std::string dir_;
};

TEST_F(ExclusiveOpenTest, OpensOnlyWritableRegularFilesOfNoOneElse) {
    const std::string plain = Make("plain", 0644);
    // The kernel lets root write to a 0444 file, so the refusal has to come from a look at the
    // mode bits.
    const std::string readOnly = Make("readonly", 0444);
    // The link leads to a file that opens without error, so ELOOP shows that the link itself is
    // what was refused.
    const std::string link = dir_ + "/link";
    fs::create_symlink(plain, link);
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_directory(dir_ + "/dir");

    struct Case {
        std::string path;
        int error;
    };
    const std::vector<Case> cases = {
        {plain, 0},    {readOnly, kReadOnlyError},  // also for root
        {link, ELOOP}, {dir_ + "/dir", EISDIR},    {dir_ + "/missing", ENOENT},
    };
    for (const Case& c : cases) {
        // A new handle for each case, so that isOpen() cannot still answer for an earlier one.
        FileHandle handle;
        EXPECT_EQ(OpenWriteExclusive(handle, c.path.c_str()), c.error) << c.path;
        EXPECT_EQ(handle.isOpen(), c.error == 0) << c.path;
    }
    // A FIFO fails at once instead of waiting for a reader.
    const auto start = std::chrono::steady_clock::now();
    FileHandle handle;
    EXPECT_NE(OpenWriteExclusive(handle, fifo.c_str()), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // Nothing was truncated.
    std::ifstream in(plain);
    // The word read here is the whole content, as it holds no space. An open that truncated the
    // file would leave it empty.
    std::string text;
    in >> text;
    EXPECT_EQ(text, "content");
}

TEST_F(ExclusiveOpenTest, AFileHeldOpenElsewhereIsRefusedAndNoLeaseIsKept) {
    const std::string path = Make("busy", 0644);
    const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    FileHandle handle;
    const int held = OpenWriteExclusive(handle, path.c_str());
    ::close(other);
    if (held == 0) {
        GTEST_SKIP() << "leases cannot be had on this filesystem";
    }
    EXPECT_EQ(held, kHeldOpenError);
    // Without the probe the same file opens.
    const int again = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(OpenWriteExclusive(handle, path.c_str(), false), 0);
    ::close(again);
    // Once alone, the open succeeds, and the lease it took is gone again: another opener
    // does not block.
    EXPECT_EQ(handle.Close(), 0);
    ASSERT_EQ(OpenWriteExclusive(handle, path.c_str()), 0);
    EXPECT_EQ(::fcntl(handle.fd(), F_GETLEASE), F_UNLCK);
}

TEST_F(ExclusiveOpenTest, DirectorySearchReportsEntriesAsTheyAreWithoutDots) {
    Make("file", 0644);
    fs::create_directory(dir_ + "/sub");
    fs::create_symlink(dir_ + "/sub", dir_ + "/link-to-sub");

    DirectorySearch search;
    ASSERT_EQ(search.Open(dir_.c_str()), 0);
    EXPECT_TRUE(search.self().isDirectory());
    std::vector<std::string> seen;
    DirectoryEntry entry;
    while (search.Next(entry)) {
        // The kind is that of the entry itself and not of a link's target, or link-to-sub would
        // come out as a directory.
        const char kind = entry.stat.isRegular()     ? 'f'
                          : entry.stat.isDirectory() ? 'd'
                          : entry.stat.isSymlink()   ? 'l'
                                                     : '?';
        seen.push_back(entry.name + ":" + kind);
    }
    // Directories are read in no fixed order, so the names are sorted before they are compared.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"file:f", "link-to-sub:l", "sub:d"}));

    DirectorySearch throughLink;
    // O_NOFOLLOW with O_DIRECTORY: the link is not a directory (ENOTDIR).
    EXPECT_EQ(throughLink.Open((dir_ + "/link-to-sub").c_str()), ENOTDIR);
    // After a failed Open, Next reports the end at once, so a loop over it does not run.
    EXPECT_FALSE(throughLink.Next(entry));
}

TEST_F(ExclusiveOpenTest, AFileOfItsOwnSharesNoBlocks) {
    const std::string path = Make("alone", 0644);
    EXPECT_FALSE(HasSharedExtents(path.c_str()));
    // A missing file also gives false, so that answer alone does not prove that a file exists and
    // shares nothing.
    EXPECT_FALSE(HasSharedExtents((dir_ + "/missing").c_str()));
}

}  // namespace
}  // namespace tarnel
