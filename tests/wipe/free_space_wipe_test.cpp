// The free-space wipe on filesystems of the tests' own: deleted data leaves the device, the
// count is what each pass wrote, the temporary files always go, and the refusals.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "wipe_fixture.h"

namespace tarnel::test {
namespace {

namespace fs = std::filesystem;

class FreeSpaceWipeTest : public WipeTest {
  protected:
    WipeOutcome WipeFree(std::uint8_t passes = 1, bool zeros = false) {
        host().QueueAnswer(Answer::Ok);
        return WipeDrive(Settings(WipeSource::FreeDriveSpace, passes, zeros));
    }
    std::string Confirmation(int passes = 1) {
        return "Wipe the free space on drive " + drive_.root() + " ?\r" + drive_.FilesystemLine() +
               "\rPasses selected: " + std::to_string(passes);
    }
    std::string Result(std::uint64_t bytes) {
        return std::to_string(bytes) + " bytes of unused/erased\rspace were wiped on drive " +
               drive_.root() + ".";
    }
    std::string Temporary() { return drive_.Path("TWIPED$$.TMP"); }
    std::uint64_t Free() { return FreeSpace(drive_.root()).value_or(0); }
    // Nothing of the job is left in the root.
    std::vector<std::string> Leftovers() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(drive_.root())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("TWIPED", 0) == 0) {
                names.push_back(name);
            }
        }
        return names;
    }
};

TEST_F(FreeSpaceWipeTest, DeletedDataLeavesTheDevice) {
    MOUNT_OR_SKIP(drive_.MountExt4(16u << 20, 4096));
    const std::string marker = Marker("TARNEL-DELETED-MARKER-", 1u << 20);
    WriteFile(drive_.Path("gone1.bin"), marker);
    WriteFile(drive_.Path("gone2.bin"), marker.substr(0, 300000));
    WriteFile(drive_.Path("kept.txt"), "kept");
    fs::remove(drive_.Path("gone1.bin"));
    fs::remove(drive_.Path("gone2.bin"));
    SyncFs(drive_.root());
    ASSERT_TRUE(drive_.Unmount());
    ASSERT_TRUE(drive_.ImageContains(marker.substr(0, 4000)));
    ASSERT_TRUE(drive_.Remount());
    // ext4 holds back 2 % of its clusters (at most 4096) that no file can be given; the free
    // space the wipe can reach is the rest, so the reserve is opened for this test.
    if (!drive_.SetExt4ReservedClusters(0)) {
        GTEST_SKIP() << "cannot set the reserved clusters of the test's ext4 image";
    }
    const std::uint64_t free = Free();

    EXPECT_EQ(WipeFree(), WipeOutcome::Finished);
    ASSERT_EQ(host().MessageTexts().size(), 2u);
    EXPECT_EQ(host().MessageTexts()[0], Confirmation());
    EXPECT_EQ(host().messages()[0].kind, MessageKind::Confirmation);
    // ext4 spends a few blocks of the free space on the file's own extent tree.
    const std::string result = host().MessageTexts()[1];
    const std::uint64_t reported = std::stoull(result);
    EXPECT_EQ(result, Result(reported));
    EXPECT_LE(reported, free);
    EXPECT_GE(reported, free - 64 * 4096);
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_EQ(Free(), free);
    EXPECT_EQ(ReadFile(drive_.Path("kept.txt")), "kept");
    EXPECT_EQ(host().gauge.caption, "1-Pass Free Space Wipe");
    EXPECT_EQ(host().gauge.panels.front(), Temporary());

    ASSERT_TRUE(drive_.Unmount());
    EXPECT_FALSE(drive_.ImageContains("TARNEL-DELETED-MARKER-"));
}

// Where the free space is exactly what a file can fill, the count is exactly it: per pass,
// averaged over the passes.
TEST_F(FreeSpaceWipeTest, CountIsTheFreeSpaceWrittenPerPass) {
    MOUNT_OR_SKIP(drive_.MountTmpfs((1u << 20) + 3 * 4096));
    WriteFile(drive_.Path("present.txt"), Marker("p", 5000));
    const std::uint64_t free = Free();
    ASSERT_GT(free, 0u);
    std::vector<std::string> seen;
    host().OnPump([&](std::size_t) {
        if (fs::exists(Temporary()) && fs::file_size(Temporary()) == 8192) {
            seen.push_back(ReadFile(Temporary()));
        }
    });

    EXPECT_EQ(WipeFree(3, true), WipeOutcome::Finished);
    EXPECT_EQ(host().MessageTexts().back(), Result(free));
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_EQ(Free(), free);
    // The first block of each pass: keystream, the keystream going on, zeros.
    const std::uint64_t blocksPerPass = (free + 8191) / 8192 + 1;
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], JobKeystream(0, 8192));
    EXPECT_EQ(seen[1], JobKeystream(blocksPerPass * 8192, 8192));
    EXPECT_EQ(seen[2], std::string(8192, '\0'));
}

TEST_F(FreeSpaceWipeTest, CancelInPassTwoOfThreeLeavesNoTemporaryFile) {
    MOUNT_OR_SKIP(drive_.MountTmpfs(1u << 20));
    const std::uint64_t free = Free();
    const std::uint64_t pumpsPerPass = free / 8192 + (free % 8192 != 0) + 1;
    host().PressGaugeCancelAfterPumps(pumpsPerPass + 5);

    EXPECT_EQ(WipeFree(3), WipeOutcome::Cancelled);
    EXPECT_EQ(host().MessageTexts().back(), "Wipe process cancelled during pass 2.");
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_EQ(Free(), free);
    EXPECT_TRUE(host().mainWindowEnabled);
    EXPECT_FALSE(host().gauge.visible);
}

TEST_F(FreeSpaceWipeTest, ReadOnlyTemporaryNameGivesTheCreationErrorAndZeroBytes) {
    MOUNT_OR_SKIP(drive_.MountTmpfs(1u << 20));
    WriteFile(Temporary(), "somebody's");
    ::chmod(Temporary().c_str(), 0444);

    EXPECT_EQ(WipeFree(2), WipeOutcome::Stopped);
    EXPECT_EQ(host().MessageTexts(),
              (std::vector<std::string>{Confirmation(2), "Error creating " + Temporary() + ".",
                                        Result(0)}));
    EXPECT_EQ(host().messages()[1].kind, MessageKind::Error);
    // Not the job's own file: it stays as it was.
    EXPECT_EQ(ReadFile(Temporary()), "somebody's");
}

// A file-size limit ends no pass: it goes on in TWIPED01.TMP, TWIPED02.TMP, ...
TEST_F(FreeSpaceWipeTest, FileSizeLimitContinuesInFurtherTemporaryFiles) {
    MOUNT_OR_SKIP(drive_.MountTmpfs(1u << 20));
    const std::uint64_t free = Free();
    std::vector<std::string> names;
    host().OnPump([&](std::size_t) {
        for (const std::string& name : Leftovers()) {
            if (std::find(names.begin(), names.end(), name) == names.end()) {
                names.push_back(name);
            }
        }
    });
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit limited = old;
    limited.rlim_cur = 300 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const WipeOutcome outcome = WipeFree();
    ::setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_EQ(outcome, WipeOutcome::Finished);
    EXPECT_EQ(host().MessageTexts().back(), Result(free));
    EXPECT_EQ(names, (std::vector<std::string>{"TWIPED$$.TMP", "TWIPED01.TMP", "TWIPED02.TMP",
                                               "TWIPED03.TMP"}));
    EXPECT_TRUE(Leftovers().empty());
}

}  // namespace
}  // namespace tarnel::test
