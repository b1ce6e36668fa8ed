// The file wipe on filesystems of the tests' own: what reaches the device, what the list and
// its totals become, the blocks and passes written, and the ways a job stops early.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/file_list.h"
#include "host/host.h"
#include "host/job_outcome.h"
#include "host/session.h"
#include "host/texts.h"
#include "support/scripted_host.h"
#include "wipe/mounted_fs.h"
#include "wipe/wipe_job.h"
#include "wipe/wipe_settings.h"
#include "wipe_fixture.h"

namespace tarnel::test {
namespace {

namespace fs = std::filesystem;

class FileWipeTest : public WipeTest {
  protected:
    // Queues OK for the confirmation, runs the file wipe.
    JobOutcome WipeFiles(std::uint8_t passes = 1, bool zeros = false) {
        host().QueueAnswer(Answer::Ok);
        return Wipe(Settings(WipeSource::FilesInList, passes, zeros));
    }
    std::string Confirmation(std::size_t files, int passes = 1) {
        return "WARNING: " + FileCountText(files) + " in wipe list.  All files\rshown will be " +
               "PERMANENTLY ERASED!\rPasses selected: " + std::to_string(passes);
    }
};

TEST_F(FileWipeTest, OldContentLeavesTheDeviceAndTheFileItsLine) {
    MOUNT_OR_SKIP(drive_.MountExt4(16u << 20, 2048));
    const std::string marker = Marker("TARNEL-FILE-MARKER-", 40000);
    const std::string path = drive_.Path("secret.txt");
    WriteFile(path, marker);
    ASSERT_TRUE(drive_.Unmount());
    ASSERT_TRUE(drive_.ImageContains(marker.substr(0, 4000)));
    ASSERT_TRUE(drive_.Remount());

    wipeList().Add(path);
    EXPECT_EQ(wipeList().fileTotalBytes(), 40000u);
    EXPECT_EQ(wipeList().fileTotalSlack(), 40960u - 40000u);

    EXPECT_EQ(WipeFiles(), JobOutcome::Finished);
    EXPECT_EQ(host().MessageTexts(), (std::vector<std::string>{Confirmation(1), "1 file wiped."}));
    EXPECT_EQ(host().messages()[0].kind, MessageKind::Warning);
    EXPECT_EQ(host().messages()[0].buttons, Buttons::OkCancel);
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(Exists(drive_.Path("twiped$$.tmp")));
    EXPECT_EQ(wipeList().Count(), 0u);
    EXPECT_EQ(wipeList().fileTotalBytes(), 0u);
    EXPECT_EQ(wipeList().fileTotalSlack(), 0u);
    EXPECT_EQ(host().wipeLabel, "0 files, 0 bytes");
    EXPECT_EQ(host().gauge.caption, "1-Pass File Wipe");
    EXPECT_FALSE(host().gauge.visible);
    EXPECT_TRUE(host().mainWindowEnabled);

    ASSERT_TRUE(drive_.Unmount());
    EXPECT_FALSE(drive_.ImageContains(marker.substr(0, 19)));
}

// What one pass writes depends on the size and the cluster: the file and the rest of its last
// cluster, in blocks of at most 8192 bytes. Seen from inside the job: after each block the file
// is read back.
TEST_F(FileWipeTest, EachPassCoversTheFileAndItsLastClusterInBlocksOf8192) {
    MOUNT_OR_SKIP(drive_.MountExt4(16u << 20, 2048));
    struct Case {
        const char* name;
        std::size_t size;
        std::vector<std::uint64_t> lengthsAfterBlocks;  // file length after each block, 2 passes
    };
    const std::vector<Case> cases = {
        {"empty.bin", 0, {}},
        {"one.bin", 1, {2048, 2048}},
        {"exact.bin", 3 * 2048, {6144, 6144}},
        // 10000 bytes: slack 240; one block of 8192 and one of 2048 per pass.
        {"tenk.bin", 10000, {10000, 10240, 10240, 10240}},
    };
    std::map<std::string, std::string> paths;
    for (const Case& c : cases) {
        paths[DisplayName(c.name)] = drive_.Path(c.name);
        WriteFile(drive_.Path(c.name), Marker("x", c.size));
        wipeList().Add(drive_.Path(c.name));
    }
    std::map<std::string, std::vector<std::uint64_t>> seen;
    host().OnPump([&](std::size_t) {
        const std::string& path = paths[host().gauge.panel];
        struct stat st {};
        // Pumps of the pause after a file find it gone.
        if (::stat(path.c_str(), &st) == 0) {
            seen[host().gauge.panel].push_back(static_cast<std::uint64_t>(st.st_size));
        }
    });

    EXPECT_EQ(WipeFiles(2), JobOutcome::Finished);
    EXPECT_EQ(host().MessageTexts().back(), "4 files wiped.");
    for (const Case& c : cases) {
        EXPECT_EQ(seen[DisplayName(c.name)], c.lengthsAfterBlocks) << c.name;
        EXPECT_FALSE(Exists(drive_.Path(c.name))) << c.name;
    }
    EXPECT_EQ(wipeList().Count(), 0u);
    EXPECT_EQ(host().MessageTexts().front(), Confirmation(4, 2));
}

// Three passes with zeros last over 10000 bytes on 2048-byte clusters: keystream, the keystream
// going on, then zeros, each time over the same 10240 bytes.
TEST_F(FileWipeTest, ThreePassesWriteKeystreamTwiceThenZeros) {
    MOUNT_OR_SKIP(drive_.MountExt4(16u << 20, 2048));
    const std::string path = drive_.Path("data.bin");
    const std::string old = Marker("old-", 10000);
    WriteFile(path, old);
    wipeList().Add(path);
    std::vector<std::string> afterBlocks;
    host().OnPump([&](std::size_t) {
        if (Exists(path)) {
            afterBlocks.push_back(ReadFile(path));
        }
    });

    EXPECT_EQ(WipeFiles(3, true), JobOutcome::Finished);
    EXPECT_EQ(host().gauge.caption, "3-Pass File Wipe");

    const std::string pass1 = JobKeystream(0, 10240);
    const std::string pass2 = JobKeystream(10240, 10240);
    const std::string zeros(10240, '\0');
    ASSERT_EQ(afterBlocks.size(), 6u);
    EXPECT_EQ(afterBlocks[0], pass1.substr(0, 8192) + old.substr(8192));
    EXPECT_EQ(afterBlocks[1], pass1);
    EXPECT_EQ(afterBlocks[2], pass2.substr(0, 8192) + pass1.substr(8192));
    EXPECT_EQ(afterBlocks[3], pass2);
    EXPECT_EQ(afterBlocks[4], zeros.substr(0, 8192) + pass2.substr(8192));
    EXPECT_EQ(afterBlocks[5], zeros);
    EXPECT_FALSE(Exists(path));
}

TEST_F(FileWipeTest, OnePassWithZerosWritesOnlyZeros) {
    MOUNT_OR_SKIP(drive_.MountTmpfs(1u << 20));
    const std::string path = drive_.Path("z.bin");
    WriteFile(path, Marker("z", 5000));
    wipeList().Add(path);
    std::string last;
    host().OnPump([&](std::size_t) {
        if (Exists(path)) {
            last = ReadFile(path);
        }
    });
    EXPECT_EQ(WipeFiles(1, true), JobOutcome::Finished);
    EXPECT_EQ(last, std::string(8192, '\0'));  // tmpfs: 4096-byte pages, 5000 bytes -> 8192
}

TEST_F(FileWipeTest, ReadOnlySecondOfThreeStopsTheJobAfterTheFirst) {
    MOUNT_OR_SKIP(drive_.MountTmpfs(1u << 20));
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        WriteFile(drive_.Path(name), Marker(name, 3000));
        wipeList().Add(drive_.Path(name));
    }
    ::chmod(drive_.Path("b.txt").c_str(), 0444);

    EXPECT_EQ(WipeFiles(), JobOutcome::Failed);
    EXPECT_EQ(host().MessageTexts(),
              (std::vector<std::string>{Confirmation(3),
                                        "Cannot open " + drive_.Path("b.txt") +
                                            " for writing.\rIt may be a read-only or open file.",
                                        "1 file wiped."}));
    EXPECT_FALSE(Exists(drive_.Path("a.txt")));
    EXPECT_EQ(ReadFile(drive_.Path("b.txt")), Marker("b.txt", 3000));
    EXPECT_EQ(ReadFile(drive_.Path("c.txt")), Marker("c.txt", 3000));
    EXPECT_EQ(wipeList().Lines(),
              (std::vector<std::string>{drive_.Path("b.txt"), drive_.Path("c.txt")}));
    EXPECT_EQ(wipeList().fileTotalBytes(), 6000u);
    EXPECT_EQ(host().wipeLabel, "2 files, 6000 bytes");
}

// Held open by another program: the lease probe tells, and the file is not touched.
TEST_F(FileWipeTest, FileHeldOpenElsewhereIsNotOpened) {
    MOUNT_OR_SKIP(drive_.MountTmpfs(1u << 20));
    const std::string path = drive_.Path("busy.txt");
    WriteFile(path, "in use");
    wipeList().Add(path);
    const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    EXPECT_EQ(WipeFiles(), JobOutcome::Failed);
    ::close(reader);
    EXPECT_EQ(host().MessageTexts().at(1),
              "Cannot open " + path + " for writing.\rIt may be a read-only or open file.");
    EXPECT_EQ(host().MessageTexts().at(2), "0 files wiped.");
    EXPECT_EQ(ReadFile(path), "in use");
}

TEST_F(FileWipeTest, LeftoverTemporaryNameIsDeletedFirstUnlessReadOnly) {
    MOUNT_OR_SKIP(drive_.MountTmpfs(1u << 20));
    fs::create_directory(drive_.Path("rw"));
    fs::create_directory(drive_.Path("ro"));
    for (const char* dir : {"rw", "ro"}) {
        const std::string d = drive_.Path(dir);
        WriteFile(d + "/twiped$$.tmp", "leftover");
        WriteFile(d + "/file.txt", "to be wiped");
        wipeList().Add(d + "/file.txt");
    }
    ::chmod(drive_.Path("ro/twiped$$.tmp").c_str(), 0444);

    EXPECT_EQ(WipeFiles(), JobOutcome::Finished);
    EXPECT_EQ(host().MessageTexts().back(), "2 files wiped.");
    EXPECT_FALSE(Exists(drive_.Path("rw/twiped$$.tmp")));
    EXPECT_FALSE(Exists(drive_.Path("rw/file.txt")));
    // The read-only leftover stays as it was; the listed file goes by its own name.
    EXPECT_EQ(ReadFile(drive_.Path("ro/twiped$$.tmp")), "leftover");
    EXPECT_FALSE(Exists(drive_.Path("ro/file.txt")));
}

TEST_F(FileWipeTest, CancelInTheSecondOfThreeLeavesItPartlyWipedAndListed) {
    MOUNT_OR_SKIP(drive_.MountTmpfs(1u << 20));
    const std::string original = Marker("keep-", 3 * 8192);
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
        WriteFile(drive_.Path(name), original);
        wipeList().Add(drive_.Path(name));
    }
    // a.bin: three blocks and the pause of 51 pumps; the press comes after b.bin's first block.
    host().PressGaugeCancelAfterPumps(3 + 51 + 1);

    EXPECT_EQ(WipeFiles(), JobOutcome::Cancelled);
    EXPECT_EQ(host().MessageTexts().back(),
              "Wipe operation cancelled.  B.BIN\rwas partially wiped but not erased.");
    EXPECT_FALSE(Exists(drive_.Path("a.bin")));
    const std::string b = ReadFile(drive_.Path("b.bin"));
    EXPECT_EQ(b.size(), original.size());
    EXPECT_EQ(b.substr(0, 8192), JobKeystream(3 * 8192, 8192));
    EXPECT_EQ(b.substr(8192), original.substr(8192));
    EXPECT_EQ(ReadFile(drive_.Path("c.bin")), original);
    EXPECT_EQ(wipeList().Lines(),
              (std::vector<std::string>{drive_.Path("b.bin"), drive_.Path("c.bin")}));
    EXPECT_EQ(wipeList().fileTotalBytes(), 2u * original.size());
    EXPECT_TRUE(host().mainWindowEnabled);
    EXPECT_FALSE(host().gauge.visible);
}

// The system counted a file whose delete failed as wiped; here it keeps its line.
TEST_F(FileWipeTest, FinalDeleteThatFailsIsReportedAndKeepsTheLine) {
    MOUNT_OR_SKIP(drive_.MountExt4(16u << 20, 4096));
    const std::string dir = drive_.Path("locked");
    fs::create_directory(dir);
    const std::string path = dir + "/stuck.txt";
    WriteFile(path, Marker("stuck-", 5000));
    WriteFile(drive_.Path("free.txt"), "goes");
    wipeList().Add(path);
    wipeList().Add(drive_.Path("free.txt"));
    // An immutable directory: no entry of it can be renamed or removed, even by root.
    if (std::system(("chattr +i '" + dir + "' 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "chattr +i is not available";
    }

    const JobOutcome outcome = WipeFiles();
    std::system(("chattr -i '" + dir + "'").c_str());

    EXPECT_EQ(outcome, JobOutcome::Failed);
    EXPECT_EQ(
        host().MessageTexts(),
        (std::vector<std::string>{
            Confirmation(2),
            "Cannot delete " + path + ".\rIts data was overwritten, but the empty file remains.",
            "1 file wiped."}));
    EXPECT_TRUE(Exists(path));
    EXPECT_EQ(StatOf(path).st_size, 0);
    EXPECT_FALSE(Exists(drive_.Path("free.txt")));
    EXPECT_EQ(wipeList().Lines(), std::vector<std::string>{path});
}

TEST_F(FileWipeTest, RefusalsLeaveEverythingAsItWas) {
    MOUNT_OR_SKIP(drive_.MountTmpfs(1u << 20));
    const std::string path = drive_.Path("twice.txt");
    WriteFile(path, "same file twice");

    // Cancel at the confirmation.
    wipeList().Add(path);
    host().QueueAnswer(Answer::Cancel);
    EXPECT_EQ(Wipe(Settings(WipeSource::FilesInList)), JobOutcome::NotStarted);
    EXPECT_EQ(host().messages().size(), 1u);

    // Duplicate lines: the error before the dialog opens.
    wipeList().Add(path);
    EXPECT_EQ(WipeFiles(), JobOutcome::NotStarted);
    EXPECT_EQ(host().MessageTexts().back(), "File list contains duplicate file names.");
    EXPECT_EQ(host().messages().back().kind, MessageKind::Error);
    EXPECT_EQ(host().gauge.shows, 0);
    EXPECT_EQ(ReadFile(path), "same file twice");
    EXPECT_EQ(wipeList().Count(), 2u);
}

// A sparse file: its data is overwritten where it lies, its holes are left holes (writing
// there would only give it new blocks), and the result says how much was written.
TEST_F(FileWipeTest, SparseFilesAreOverwrittenWhereTheirDataLies) {
    MOUNT_OR_SKIP(drive_.MountExt4(16u << 20, 4096));
    const std::string path = drive_.Path("sparse.img");
    const std::string head = Marker("SPARSE-HEAD-", 4096);
    const std::string tail = Marker("SPARSE-TAIL-", 5000);
    constexpr std::uint64_t kTailAt = 1u << 20;
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), kTailAt),
                  static_cast<ssize_t>(tail.size()));
        ::fsync(fd);
        ::close(fd);
    }
    const blkcnt_t blocks = StatOf(path).st_blocks;
    blkcnt_t most = blocks;
    host().OnPump([&](std::size_t) {
        if (Exists(path)) {
            most = std::max(most, StatOf(path).st_blocks);
        }
    });
    wipeList().Add(path);
    EXPECT_EQ(WipeFiles(2), JobOutcome::Finished);
    const std::uint64_t written = 2 * (4096 + 8192);  // the head; the tail with its slack
    const std::uint64_t holes = kTailAt - 4096;
    EXPECT_EQ(host().MessageTexts().back(),
              "1 file wiped.\r" + std::to_string(written) + " bytes written; " +
                  std::to_string(holes) + " bytes of holes in sparse files were left as holes.");
    EXPECT_EQ(most, blocks);
    EXPECT_FALSE(Exists(path));
    ASSERT_TRUE(drive_.Unmount());
    EXPECT_FALSE(drive_.ImageContains("SPARSE-HEAD-"));
    EXPECT_FALSE(drive_.ImageContains("SPARSE-TAIL-"));
}

// With verify, the last pass is read back from the device and compared; a file that does not
// read back as written is reported, and the job does not count as done.
TEST_F(FileWipeTest, VerifyReadsTheLastPassBackFromTheDevice) {
    MOUNT_OR_SKIP(drive_.MountExt4(16u << 20, 4096));
    WriteFile(drive_.Path("a.bin"), Marker("VERIFY-A-", 20000));
    WriteFile(drive_.Path("b.bin"), Marker("VERIFY-B-", 5000));
    for (const char* name : {"a.bin", "b.bin"}) {
        wipeList().Add(drive_.Path(name));
    }
    for (const bool zeros : {false, true}) {
        SCOPED_TRACE(zeros ? "zeros" : "keystream");
        WipeSettings settings = Settings(WipeSource::FilesInList, 2, zeros);
        settings.verify = true;
        host().QueueAnswer(Answer::Ok);
        EXPECT_EQ(Wipe(settings), JobOutcome::Finished);
        EXPECT_EQ(host().MessageTexts().back(),
                  "2 files wiped.\r2 files read back from the device as the last pass wrote them.");
        for (const char* name : {"a.bin", "b.bin"}) {
            WriteFile(drive_.Path(name), Marker(name, 9000));
            wipeList().Add(drive_.Path(name));
        }
    }

    // Another writer changes what the last pass left, before it is read back.
    wipeList().Clear();
    const std::string path = drive_.Path("changed.bin");
    WriteFile(path, Marker("CHANGED-", 5000));
    wipeList().Add(path);
    bool changed = false;
    host().OnPump([&](std::size_t) {
        if (!changed && Exists(path) && StatOf(path).st_size == 8192) {
            changed = true;
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            (void)!::pwrite(fd, "tampered", 8, 100);
            ::close(fd);
        }
    });
    WipeSettings settings = Settings(WipeSource::FilesInList, 1);
    settings.verify = true;
    host().QueueAnswer(Answer::Ok);
    EXPECT_EQ(Wipe(settings), JobOutcome::Failed);
    ASSERT_TRUE(changed);
    const std::vector<std::string> texts = host().MessageTexts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], path + " does not read back as the last pass wrote it.");
    EXPECT_EQ(texts.back(),
              "1 file wiped.\r0 files read back from the device as the last pass wrote them.");
}

}  // namespace
}  // namespace tarnel::test
