// The slack wipes on filesystems of the tests' own: the tail of a file's last cluster on the
// device, the file itself unchanged, the counts, and the drive walk's rules.
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host/file_list.h"
#include "host/host.h"
#include "host/job_outcome.h"
#include "host/session.h"
#include "host/texts.h"
#include "platform/os_random.h"
#include "support/scripted_host.h"
#include "wipe/mounted_fs.h"
#include "wipe/wipe_job.h"
#include "wipe/wipe_settings.h"
#include "wipe_fixture.h"

namespace tarnel::test {
namespace {

namespace fs = std::filesystem;

std::string Counts(int wiped, int skipped) {
    return "Files with slack wiped: " + std::to_string(wiped) +
           "\rRead-only/open files skipped: " + std::to_string(skipped);
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

void SetTimes(const std::string& path, long long seconds, long nanoseconds) {
    const timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds},
                               {static_cast<time_t>(seconds + 1000), nanoseconds + 7}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

class SlackWipeTest : public WipeTest {
  protected:
    JobOutcome WipeListSlack(std::uint8_t passes = 1, bool zeros = false) {
        host().QueueAnswer(Answer::Ok);
        return Wipe(Settings(WipeSource::SlackInList, passes, zeros));
    }
    std::string Confirmation(std::size_t files, int passes = 1) {
        return "Wipe slack on the " + FileCountText(files) +
               " in the list?\rPasses selected: " + std::to_string(passes);
    }
};

// vfat leaves the tail of a cut-back file's cluster as it was; the slack wipe overwrites it:
// keystream, the keystream going on over a second pass, or zeros on the last.
TEST(SlackOnVfat, TheTailOfTheLastClusterIsOverwrittenOnTheDevice) {
    struct Case {
        std::uint8_t passes;
        bool zeros;
        std::size_t keystreamFrom;  // where the bytes left on the device start; npos: zeros
    };
    constexpr std::size_t kCluster = 2048;
    constexpr std::size_t kKept = 100;
    constexpr std::size_t kSlack = kCluster - kKept;
    const Case cases[] = {{1, false, 0}, {2, false, kSlack}, {3, true, std::string::npos}};
    for (const Case& c : cases) {
        SCOPED_TRACE("passes " + std::to_string(c.passes));
        MountedFs drive;
        if (!drive.MountVfat(16u << 20, 4)) {
            GTEST_SKIP() << drive.skipReason();
        }
        SetOsRandomSourceForTesting(&CountingRandom);
        const std::string head = Marker("KEEP-THIS-HEAD-", kKept);
        const std::string tail = Marker("SLACK-MARKER-", kCluster - kKept);
        const std::string path = drive.Path("CUT.TXT");
        WriteFile(path, head + tail);
        ASSERT_EQ(::truncate(path.c_str(), kKept), 0);
        ASSERT_TRUE(drive.Unmount());
        ASSERT_TRUE(drive.ImageContains(tail.substr(0, 200))) << "vfat zeroed the tail itself";
        ASSERT_TRUE(drive.Remount());

        ScriptedHost host;
        host.session().wipeList.Add(path);
        host.QueueAnswer(Answer::Ok);
        EXPECT_EQ(StartWipe(host, Settings(WipeSource::SlackInList, c.passes, c.zeros)),
                  JobOutcome::Finished);
        EXPECT_EQ(host.MessageTexts().back(), Counts(1, 0));
        EXPECT_EQ(ReadFile(path), head);

        ASSERT_TRUE(drive.Unmount());
        EXPECT_FALSE(drive.ImageContains("SLACK-MARKER-"));
        const std::uint64_t at = drive.ImageFind(head);
        ASSERT_NE(at, std::string::npos);
        const std::string expected = c.keystreamFrom == std::string::npos
                                         ? std::string(kSlack, '\0')
                                         : JobKeystream(c.keystreamFrom, kSlack);
        EXPECT_EQ(drive.ReadImage(at + kKept, kSlack), expected);
        SetOsRandomSourceForTesting(nullptr);
    }
}

// ext4 zero-fills such tails by itself, so here the file is what is checked: its bytes, length,
// mode and both times to the nanosecond. A file without slack is opened and counted but not
// written (its change time stays); a read-only one is skipped.
TEST_F(SlackWipeTest, FilesKeepContentLengthModeAndTimes) {
    MOUNT_OR_SKIP(drive_.MountExt4(16u << 20, 4096));
    struct Case {
        const char* name;
        std::size_t size;
        mode_t mode;
        bool written;
    };
    const Case cases[] = {
        {"a-5000.bin", 5000, 04751, true},  // slack 3192
        {"b-empty.bin", 0, 0600, false},
        {"c-8192.bin", 8192, 0640, false},
        {"d-readonly.bin", 3000, 0444, false},
    };
    std::vector<struct stat> before;
    for (const Case& c : cases) {
        const std::string path = drive_.Path(c.name);
        WriteFile(path, Marker(c.name, c.size));
        ::chmod(path.c_str(), c.mode);
        SetTimes(path, 1234567890, 123456789);
        wipeList().Add(path);
        before.push_back(StatOf(path));
    }
    ::sleep(1);  // so that a change time set by the job differs

    EXPECT_EQ(WipeListSlack(3, true), JobOutcome::Finished);
    EXPECT_EQ(host().MessageTexts(), (std::vector<std::string>{Confirmation(4, 3), Counts(3, 1)}));
    EXPECT_EQ(host().messages()[0].kind, MessageKind::Confirmation);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string path = drive_.Path(c.name);
        const struct stat after = StatOf(path);
        EXPECT_EQ(ReadFile(path), Marker(c.name, c.size)) << c.name;
        EXPECT_EQ(after.st_size, before[i].st_size) << c.name;
        EXPECT_EQ(after.st_mode, before[i].st_mode) << c.name;
        EXPECT_TRUE(SameTime(after.st_mtim, before[i].st_mtim)) << c.name;
        EXPECT_TRUE(SameTime(after.st_atim, before[i].st_atim)) << c.name;
        EXPECT_EQ(!SameTime(after.st_ctim, before[i].st_ctim), c.written) << c.name;
    }
    EXPECT_EQ(host().slack.caption, "3-Pass Slack Wipe");
    EXPECT_FALSE(host().slack.visible);
    EXPECT_TRUE(host().mainWindowEnabled);
    EXPECT_EQ(wipeList().Count(), 4u);  // the list is not changed
}

TEST_F(SlackWipeTest, CancelEndsTheJobAfterTheFileItWasPressedAt) {
    MOUNT_OR_SKIP(drive_.MountTmpfs(1u << 20));
    for (const char* name : {"1.txt", "2.txt", "3.txt"}) {
        WriteFile(drive_.Path(name), Marker(name, 1000));
        wipeList().Add(drive_.Path(name));
    }
    const struct stat third = StatOf(drive_.Path("3.txt"));
    host().PressSlackCancelAfterPumps(2);  // the pump after the second file's path shows

    EXPECT_EQ(WipeListSlack(), JobOutcome::Cancelled);
    EXPECT_EQ(host().MessageTexts().back(), Counts(2, 0));
    EXPECT_TRUE(SameTime(StatOf(drive_.Path("3.txt")).st_ctim, third.st_ctim));
    EXPECT_EQ(ReadFile(drive_.Path("2.txt")), Marker("2.txt", 1000));
    EXPECT_FALSE(host().slack.visible);
    EXPECT_TRUE(host().mainWindowEnabled);
}

// The walk: files before subdirectories, nothing hidden, no links, no FIFOs, not into another
// filesystem, and no deeper than 19 levels below the root.
TEST_F(SlackWipeTest, DriveWalkVisitsNormalFilesOfItsOwnFilesystemOnly) {
    MOUNT_OR_SKIP(drive_.MountExt4(16u << 20, 4096));
    const std::string root = drive_.root();
    WriteFile(root + "/top.txt", "top");
    WriteFile(root + "/ro.txt", "read-only");
    ::chmod((root + "/ro.txt").c_str(), 0444);
    WriteFile(root + "/.hidden.txt", "hidden");
    fs::create_directory(root + "/.hdir");
    WriteFile(root + "/.hdir/inside.txt", "in a hidden directory");
    fs::create_symlink(root + "/top.txt", root + "/link.txt");
    ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0644), 0);
    std::string dir = root;
    for (int level = 1; level <= 25; ++level) {
        dir += "/d" + std::to_string(level);
        fs::create_directory(dir);
        WriteFile(dir + "/f.txt", "level " + std::to_string(level));
    }
    fs::create_directory(root + "/other");
    ASSERT_EQ(::mount("tmpfs", (root + "/other").c_str(), "tmpfs", 0, "size=65536"), 0);
    WriteFile(root + "/other/x.txt", "another filesystem");
    const struct stat other = StatOf(root + "/other/x.txt");

    session().options.WipeDrive = root;
    host().QueueAnswer(Answer::Ok);
    const JobOutcome outcome = Wipe(Settings(WipeSource::SlackOnDrive, 2));
    const struct stat otherAfter = StatOf(root + "/other/x.txt");
    ::umount((root + "/other").c_str());

    EXPECT_EQ(outcome, JobOutcome::Finished);
    EXPECT_EQ(host().MessageTexts(),
              (std::vector<std::string>{"Wipe the slack on all drive " + root + " files?\r" +
                                            drive_.FilesystemLine() + "\rPasses selected: 2",
                                        Counts(1 + 19, 1)}));
    std::vector<std::string> expected = {AsciiLower(root + "/top.txt")};
    dir = root;
    for (int level = 1; level <= 19; ++level) {
        dir += "/d" + std::to_string(level);
        expected.push_back(AsciiLower(dir + "/f.txt"));
    }
    std::vector<std::string> shown = host().slack.panels;
    std::erase(shown, "");
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(SameTime(otherAfter.st_ctim, other.st_ctim));
    EXPECT_EQ(host().slack.caption, "2-Pass Slack Wipe");
}

// File capabilities as setcap writes them (VFS_CAP_REVISION_2, effective): cap_net_raw+ep.
std::string NetRawCapability() {
    const std::uint32_t words[5] = {0x02000001u, 1u << 13, 0, 0, 0};
    return std::string(reinterpret_cast<const char*>(words), sizeof words);
}

std::string Attribute(const std::string& path, const char* name) {
    char value[256];
    const ssize_t n = ::lgetxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(n));
}

// A write and a cut make the kernel drop file capabilities (also for root) and, for an ordinary
// writer, the set-ID bits; the job sets them again. A last cluster that is a hole stays one.
TEST(SlackKeepsTheFile, CapabilitiesSetIdBitsAndHolesSurvive) {
    struct Kind {
        const char* name;
        std::function<bool(MountedFs&)> mount;
    };
    const Kind kinds[] = {
        {"ext4, 1 KiB blocks", [](MountedFs& d) { return d.MountExt4(16u << 20, 1024); }},
        {"ext4, 4 KiB blocks", [](MountedFs& d) { return d.MountExt4(16u << 20, 4096); }},
        {"xfs", [](MountedFs& d) { return d.MountXfs(); }},
        {"btrfs", [](MountedFs& d) { return d.MountBtrfs(); }},
        {"tmpfs", [](MountedFs& d) { return d.MountTmpfs(4u << 20); }},
    };
    std::string skipped;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        MountedFs drive;
        if (!kind.mount(drive)) {
            skipped += std::string(kind.name) + ": " + drive.skipReason() + "; ";
            continue;
        }
        const std::string capable = drive.Path("capable");
        WriteFile(capable, Marker("ELF-ish", 5000));
        ::chmod(capable.c_str(), 0755);
        const std::string capability = NetRawCapability();
        if (::setxattr(capable.c_str(), "security.capability", capability.data(), capability.size(),
                       0) != 0 ||
            ::setxattr(capable.c_str(), "user.note", "kept", 4, 0) != 0) {
            skipped += std::string(kind.name) + ": keeps no such attributes; ";
            continue;
        }

        // Data in the first cluster, the last one (where the end lies) a hole; and all hole.
        const std::string holey = drive.Path("holey");
        WriteFile(holey, Marker("DATA", 4096));
        ASSERT_EQ(::truncate(holey.c_str(), 3 * 4096 + 100), 0);
        const std::string sparse = drive.Path("sparse");
        WriteFile(sparse, "");
        ASSERT_EQ(::truncate(sparse.c_str(), 5000), 0);
        SyncFs(drive.root());
        const struct stat holeyBefore = StatOf(holey);
        const struct stat sparseBefore = StatOf(sparse);

        SetOsRandomSourceForTesting(&CountingRandom);
        ScriptedHost host;
        for (const std::string& path : {capable, holey, sparse}) {
            host.session().wipeList.Add(path);
        }
        host.QueueAnswer(Answer::Ok);
        EXPECT_EQ(StartWipe(host, Settings(WipeSource::SlackInList, 2)), JobOutcome::Finished);
        SetOsRandomSourceForTesting(nullptr);
        EXPECT_EQ(host.MessageTexts().back(), Counts(3, 0));
        EXPECT_EQ(Attribute(capable, "security.capability"), capability);
        EXPECT_EQ(Attribute(capable, "user.note"), "kept");
        EXPECT_EQ(ReadFile(capable), Marker("ELF-ish", 5000));
        SyncFs(drive.root());
        EXPECT_EQ(StatOf(holey).st_blocks, holeyBefore.st_blocks);
        EXPECT_EQ(StatOf(sparse).st_blocks, sparseBefore.st_blocks);
        EXPECT_TRUE(SameTime(StatOf(holey).st_ctim, holeyBefore.st_ctim));
        EXPECT_EQ(ReadFile(holey), Marker("DATA", 4096) + std::string(2 * 4096 + 100, '\0'));

        // An ordinary owner's write clears set-user-ID and set-group-ID; the job gives them
        // back.
        const std::string setId = drive.Path("set-id");
        WriteFile(setId, Marker("SETID", 3000));
        ASSERT_EQ(::chown(setId.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chmod(setId.c_str(), 06755), 0);
        ASSERT_EQ(::chmod(drive.base().c_str(), 0755), 0);
        const std::vector<std::string> texts = RunAsNobody([&] {
            ScriptedHost nobodysHost;
            nobodysHost.session().wipeList.Add(setId);
            nobodysHost.QueueAnswer(Answer::Ok);
            // Run in a child of another user as well: what comes back, and is checked, is the
            // messages.
            (void)StartWipe(nobodysHost, Settings(WipeSource::SlackInList, 1));
            return nobodysHost.MessageTexts();
        });
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), Counts(1, 0));
        EXPECT_EQ(StatOf(setId).st_mode & 07777, 06755u);
        EXPECT_EQ(ReadFile(setId), Marker("SETID", 3000));
    }
    if (!skipped.empty()) {
        std::cout << "[ NOTE ] not tried on: " << skipped << "\n";
    }
}

// Another program appending all the while loses nothing: while the job holds a file, the other
// open waits, and the job cuts back only what it added itself.
TEST(SlackKeepsTheFile, AppendsDuringTheJobAreNeverLost) {
    struct Kind {
        const char* name;
        std::function<bool(MountedFs&)> mount;
    };
    const Kind kinds[] = {
        {"ext4", [](MountedFs& d) { return d.MountExt4(16u << 20, 4096); }},
        {"xfs", [](MountedFs& d) { return d.MountXfs(); }},
        {"tmpfs", [](MountedFs& d) { return d.MountTmpfs(4u << 20); }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        MountedFs drive;
        if (!kind.mount(drive)) {
            std::cout << "[ NOTE ] not tried on " << kind.name << ": " << drive.skipReason()
                      << "\n";
            continue;
        }
        const std::string log = drive.Path("log.txt");
        WriteFile(log, "start\n");
        // The appender goes on until it has written kLines lines and seen the job finish three
        // times, so at least two whole runs overlap its appends however the machine is loaded;
        // it then reports how many lines it wrote.
        constexpr std::uint32_t kLines = 4000;
        constexpr int kOverlappingRuns = 3;
        int channel[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel), 0);
        const pid_t appender = ::fork();
        if (appender == 0) {
            ::close(channel[0]);
            int runsSeen = 0;
            std::uint32_t lines = 0;
            for (; lines < kLines || runsSeen < kOverlappingRuns; ++lines) {
                const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                const std::string line = "line " + std::to_string(lines) + "\n";
                if (fd < 0 ||
                    ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
                    ::_exit(1);
                }
                ::close(fd);
                char ticks[16];
                const ssize_t got = ::recv(channel[1], ticks, sizeof ticks, MSG_DONTWAIT);
                if (got > 0) {
                    runsSeen += static_cast<int>(got);
                }
            }
            const bool sent = ::send(channel[1], &lines, sizeof lines, MSG_NOSIGNAL) ==
                              static_cast<ssize_t>(sizeof lines);
            ::_exit(sent ? 0 : 1);
        }
        ::close(channel[1]);
        int runs = 0;
        int status = 0;
        while (::waitpid(appender, &status, WNOHANG) == 0) {
            ScriptedHost host;
            host.session().wipeList.Add(log);
            host.QueueAnswer(Answer::Ok);
            EXPECT_EQ(StartWipe(host, Settings(WipeSource::SlackInList, 7)), JobOutcome::Finished);
            ++runs;
            const char tick = 1;
            // Once the appender has finished, nobody reads the ticks: that is fine.
            static_cast<void>(::send(channel[0], &tick, 1, MSG_NOSIGNAL | MSG_DONTWAIT));
        }
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        std::uint32_t lines = 0;
        ASSERT_EQ(::recv(channel[0], &lines, sizeof lines, MSG_WAITALL),
                  static_cast<ssize_t>(sizeof lines));
        ::close(channel[0]);
        ASSERT_GE(lines, kLines);
        std::string expected = "start\n";
        for (std::uint32_t i = 0; i < lines; ++i) {
            expected += "line " + std::to_string(i) + "\n";
        }
        EXPECT_EQ(ReadFile(log), expected) << "after " << runs << " runs";
    }
}

// Where the file cannot be held (an ordinary user, another user's file), another program could
// append between any two steps of the job: the file is skipped, not written.
TEST_F(SlackWipeTest, AFileThatCannotBeHeldIsSkipped) {
    MOUNT_OR_SKIP(drive_.MountExt4(16u << 20, 4096));
    const std::string path = drive_.Path("shared.txt");
    WriteFile(path, "old\n");
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(drive_.base().c_str(), 0755), 0);
    const struct stat before = StatOf(path);
    const std::vector<std::string> texts = RunAsNobody([&] {
        ScriptedHost host;
        host.session().wipeList.Add(path);
        host.QueueAnswer(Answer::Ok);
        // Run in a child of another user as well: what comes back, and is checked, is the messages.
        (void)StartWipe(host, Settings(WipeSource::SlackInList, 1));
        return host.MessageTexts();
    });
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), Counts(0, 1));
    EXPECT_EQ(ReadFile(path), "old\n");
    EXPECT_TRUE(SameTime(StatOf(path).st_ctim, before.st_ctim));
}

}  // namespace
}  // namespace tarnel::test
