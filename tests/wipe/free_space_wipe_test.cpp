// The free-space wipe on filesystems of the tests' own: deleted data leaves the device, the
// count is what each pass wrote, the temporary files always go, and the refusals.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/host.h"
#include "host/job_outcome.h"
#include "host/session.h"
#include "platform/filesystem.h"
#include "support/scripted_host.h"
#include "wipe/mounted_fs.h"
#include "wipe/wipe_job.h"
#include "wipe/wipe_settings.h"
#include "wipe_fixture.h"

namespace tarnel::test {
namespace {

namespace fs = std::filesystem;

class FreeSpaceWipeTest : public WipeTest {
  protected:
    JobOutcome WipeFree(std::uint8_t passes = 1, bool zeros = false) {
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
    // ext4 holds back 2 % of its clusters (at most 4096) that no file can be given; the job
    // opens that reserve for its duration, so all the free space is reached.
    const std::uint64_t free = Free();

    EXPECT_EQ(WipeFree(), JobOutcome::Finished);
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
    // Each pass writes over the blocks of the one before, in place: its first block changes.
    host().OnPump([&](std::size_t) {
        if (fs::exists(Temporary()) && fs::file_size(Temporary()) >= 8192) {
            const std::string first = ReadFile(Temporary()).substr(0, 8192);
            if (seen.empty() || seen.back() != first) {
                seen.push_back(first);
            }
        }
    });

    EXPECT_EQ(WipeFree(3, true), JobOutcome::Finished);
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

    EXPECT_EQ(WipeFree(3), JobOutcome::Cancelled);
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

    EXPECT_EQ(WipeFree(2), JobOutcome::Failed);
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
    const JobOutcome outcome = WipeFree();
    ::setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_EQ(outcome, JobOutcome::Finished);
    EXPECT_EQ(host().MessageTexts().back(), Result(free));
    EXPECT_EQ(names, (std::vector<std::string>{"TWIPED$$.TMP", "TWIPED01.TMP", "TWIPED02.TMP",
                                               "TWIPED03.TMP"}));
    EXPECT_TRUE(Leftovers().empty());
}

// Blocks of the image that hold keystream of the job's first pass, looked up by the first 32
// bytes of every 1 KiB step of the keystream (the temporary file's blocks start at such steps).
std::uint64_t FirstPassBlocksLeft(const MountedFs& drive, std::uint64_t passBytes) {
    constexpr std::size_t kStep = 1024;
    const std::string keystream = JobKeystream(0, passBytes + kStep);
    std::unordered_set<std::string> prefixes;
    for (std::size_t at = 0; at + kStep <= keystream.size(); at += kStep) {
        prefixes.insert(keystream.substr(at, 32));
    }
    const std::string image = drive.ReadImage(0, std::string::npos);
    std::uint64_t found = 0;
    for (std::size_t at = 0; at + kStep <= image.size(); at += kStep) {
        found += prefixes.count(image.substr(at, 32));
    }
    return found;
}

// Zeros on the last pass land wherever the first pass wrote, on small and large blocks; the
// reserve that the filesystem keeps is opened for the job and closed again afterwards.
TEST_F(FreeSpaceWipeTest, EveryPassFillsWhatTheFirstDid) {
    for (const unsigned blockSize : {1024u, 4096u}) {
        SCOPED_TRACE("block size " + std::to_string(blockSize));
        MountedFs drive;
        if (!drive.MountExt4(32u << 20, blockSize)) {
            GTEST_SKIP() << drive.skipReason();
        }
        const std::string reserve = drive.ReadExt4ReservedClusters();
        WriteFile(drive.Path("old.bin"), Marker("OLD-DATA-OF-A-DELETED-FILE-", 8u << 20));
        fs::remove(drive.Path("old.bin"));
        SyncFs(drive.root());
        ScriptedHost host;
        host.session().options.WipeDrive = drive.root();
        // The files of the job at any one time: no pass leaves an empty one for the next.
        std::size_t mostFiles = 0;
        host.OnPump([&](std::size_t) {
            std::size_t files = 0;
            for (const auto& entry : fs::directory_iterator(drive.root())) {
                files += entry.path().filename().string().rfind("TWIPED", 0) == 0 ? 1u : 0u;
            }
            mostFiles = std::max(mostFiles, files);
        });
        host.QueueAnswer(Answer::Ok);
        EXPECT_EQ(StartWipe(host, Settings(WipeSource::FreeDriveSpace, 3, true)),
                  JobOutcome::Finished);
        EXPECT_LE(mostFiles, 2u);
        const std::string result = host.MessageTexts().back();
        EXPECT_EQ(result.find("fewer"), std::string::npos) << result;
        EXPECT_EQ(drive.ReadExt4ReservedClusters(), reserve);
        const std::uint64_t perPass = std::stoull(result);
        ASSERT_TRUE(drive.Unmount());
        EXPECT_FALSE(drive.ImageContains("OLD-DATA-OF-A-DELETED-FILE-"));
        EXPECT_EQ(FirstPassBlocksLeft(drive, perPass + (1u << 20)), 0u);
    }
}

// The reserved clusters of ext4 are opened for the job and put back afterwards, also after
// Cancel; what no file could take is reported, never counted as wiped.
TEST_F(FreeSpaceWipeTest, TheFilesystemsReserveIsOpenedForTheJobAndPutBack) {
    MOUNT_OR_SKIP(drive_.MountExt4(32u << 20, 4096));
    const std::string reserve = drive_.ReadExt4ReservedClusters();
    if (reserve.empty() || reserve == "0") {
        GTEST_SKIP() << "this kernel keeps no ext4 reserved clusters";
    }
    std::string during;
    host().OnPump([&](std::size_t pump) {
        if (pump == 3) {
            during = drive_.ReadExt4ReservedClusters();
        }
    });
    EXPECT_EQ(WipeFree(), JobOutcome::Finished);
    EXPECT_EQ(during, "0");
    EXPECT_EQ(drive_.ReadExt4ReservedClusters(), reserve);

    host().PressGaugeCancelAfterPumps(10);
    EXPECT_EQ(WipeFree(2), JobOutcome::Cancelled);
    EXPECT_EQ(drive_.ReadExt4ReservedClusters(), reserve);
}

// Without root, root's reserve (5 % here) cannot be filled: the result says how much stayed out
// of reach.
TEST_F(FreeSpaceWipeTest, WhatAnOrdinaryUserCannotReachIsReported) {
    MOUNT_OR_SKIP(drive_.MountExt4(32u << 20, 4096));
    ASSERT_EQ(::chmod(drive_.root().c_str(), 01777), 0);
    ASSERT_EQ(::chmod(drive_.base().c_str(), 0755), 0);
    struct statvfs info {};
    ASSERT_EQ(::statvfs(drive_.root().c_str(), &info), 0);
    const std::uint64_t rootReserve = (info.f_bfree - info.f_bavail) * info.f_frsize;
    ASSERT_GT(rootReserve, 0u);
    const std::vector<std::string> texts = RunAsNobody([&] {
        ScriptedHost host;
        host.session().options.WipeDrive = drive_.root();
        host.QueueAnswer(Answer::Ok);
        // Run in a child of another user as well: what comes back, and is checked, is the messages.
        (void)StartWipe(host, Settings(WipeSource::FreeDriveSpace, 1));
        return host.MessageTexts();
    });
    ASSERT_FALSE(texts.empty());
    const std::string result = texts.back();
    const std::string tail = " bytes could not be reached: reserved by the filesystem.";
    const std::size_t line = result.rfind('\r');
    ASSERT_NE(line, std::string::npos) << result;
    ASSERT_EQ(result.substr(result.size() - tail.size()), tail) << result;
    EXPECT_GE(std::stoull(result.substr(line + 1)), rootReserve);
    EXPECT_TRUE(Leftovers().empty());
}

// xfs keeps a reserve pool beside its free blocks; root's job opens it and puts it back.
TEST_F(FreeSpaceWipeTest, TheXfsReservePoolIsOpenedAndPutBack) {
    MOUNT_OR_SKIP(drive_.MountXfs());
    auto reserved = [this] {
        const std::string command = "xfs_io -x -c resblks '" + drive_.root() + "' 2>/dev/null";
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char chunk[256];
            while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) {
                out += chunk;
            }
            ::pclose(pipe);
        }
        return out;
    };
    const std::string before = reserved();
    if (before.find("reserved blocks = ") == std::string::npos ||
        before.find("reserved blocks = 0\n") == 0) {
        GTEST_SKIP() << "xfs_io cannot show the reserve pool here: " << before;
    }
    std::string during;
    host().OnPump([&](std::size_t pump) {
        if (pump == 3) {
            during = reserved();
        }
    });
    EXPECT_EQ(WipeFree(), JobOutcome::Finished);
    EXPECT_EQ(during.find("reserved blocks = 0\n"), 0u) << during;
    EXPECT_EQ(reserved(), before);
    EXPECT_TRUE(Leftovers().empty());
}

// Trim is asked for, never done unasked: with it, after a warning, the device (here a loop
// device over a file, which frees what is trimmed) learns which blocks are free.
TEST_F(FreeSpaceWipeTest, TrimOnlyWhenAskedForAfterTheWipe) {
    MOUNT_OR_SKIP(drive_.MountExt4(32u << 20, 4096));
    EXPECT_EQ(WipeFree(), JobOutcome::Finished);
    const std::uint64_t untrimmed = drive_.ImageAllocated();
    EXPECT_EQ(host().MessageTexts().back().find("trim"), std::string::npos);

    WipeSettings settings = Settings(WipeSource::FreeDriveSpace, 1);
    settings.trim = true;
    host().QueueAnswer(Answer::Ok);
    EXPECT_EQ(WipeDrive(settings), JobOutcome::Finished);
    const std::vector<std::string> texts = host().MessageTexts();
    const std::string warning =
        "WARNING: On an SSD overwriting does not reach the old data in spare cells.\rTrim after "
        "the wipe lets the device erase the free blocks, when it chooses.";
    EXPECT_NE(std::find(texts.begin(), texts.end(), warning), texts.end());
    const std::string result = texts.back();
    const std::string tail = " bytes of free space were trimmed on the device.";
    ASSERT_GT(result.size(), tail.size());
    if (result.find("cannot trim") != std::string::npos) {
        GTEST_SKIP() << "this loop device cannot discard: " << result;
    }
    ASSERT_EQ(result.substr(result.size() - tail.size()), tail) << result;
    const std::size_t line = result.rfind('\r');
    EXPECT_GT(std::stoull(result.substr(line + 1)), 16u << 20);
    EXPECT_LT(drive_.ImageAllocated(), untrimmed - (16u << 20));
}

}  // namespace
}  // namespace tarnel::test
