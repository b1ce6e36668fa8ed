// StartWipe's dispatch and settings, the overwrite data of a job, the refusal of remote
// filesystems and the warning before wiping on copy-on-write filesystems.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/file_list.h"
#include "host/host.h"
#include "host/job_outcome.h"
#include "host/session.h"
#include "host/texts.h"
#include "platform/mounts.h"
#include "platform/os_random.h"
#include "support/scripted_host.h"
#include "wipe/mounted_fs.h"
#include "wipe/overwrite_data.h"
#include "wipe/wipe_job.h"
#include "wipe/wipe_settings.h"
#include "wipe_fixture.h"

namespace tarnel::test {
namespace {

TEST(WipeSettingsTest, ReadFromThePageWithPassesHeldToTheSpinEditsRange) {
    struct Case {
        int source;  // the box's index
        int passes;
        bool zeros;
        std::uint8_t wantPasses;
    };
    const Case cases[] = {
        {0, 1, false, 1}, {3, 7, true, 7},  {2, 0, false, 1},
        {1, 9, true, 7},  {4, 3, false, 3}, {-1, 2, false, 2},
    };
    for (const Case& c : cases) {
        PageOptions options;
        options.WipeSourceCB = OptionAt<WipeSource>(c.source);
        options.WipeSpinEdit = c.passes;
        options.WipeZeroCB = c.zeros;
        const WipeSettings settings = ReadWipeSettings(options);
        EXPECT_EQ(IndexOf(settings.source), c.source) << "kept as it is, in the items or not";
        EXPECT_EQ(settings.passes, c.wantPasses) << c.passes;
        EXPECT_EQ(settings.zeroLastPass, c.zeros);
    }
}

// The keystream handed out is one continuous PC1 stream whatever the block sizes (across the
// producer's chunks too); zero blocks of the last pass use none of it.
TEST(OverwriteDataTest, KeystreamRunsOnOverBlocksAndPassesZerosUseNone) {
    SetOsRandomSourceForTesting(&CountingRandom);
    WipeSettings settings = Settings(WipeSource::FilesInList, 3, true);
    OverwriteData data(settings);
    std::mt19937 sizes(42);
    std::string got;
    std::vector<std::uint8_t> block(kWipeBlockSize);
    while (got.size() < 3u << 20) {
        const std::size_t k = 1 + sizes() % kWipeBlockSize;
        const unsigned pass = 1 + static_cast<unsigned>(sizes() % 3);
        data.Fill(block.data(), k, pass);
        if (pass == 3) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(block.data()), k), std::string(k, '\0'));
        } else {
            got.append(reinterpret_cast<char*>(block.data()), k);
        }
    }
    SetOsRandomSourceForTesting(nullptr);
    EXPECT_TRUE(got == JobKeystream(0, got.size())) << "the keystream broke off";
}

TEST(OverwriteDataTest, EachJobDrawsAFreshKey) {
    std::vector<std::uint8_t> a(4096);
    std::vector<std::uint8_t> b(4096);
    const WipeSettings settings = Settings(WipeSource::FilesInList);
    OverwriteData(settings).Fill(a.data(), a.size(), 1);
    OverwriteData(settings).Fill(b.data(), b.size(), 1);
    EXPECT_NE(a, b);
}

class WipeJobTest : public WipeTest {};

TEST_F(WipeJobTest, UnknownSourceRunsNothingAndAnotherJobBlocksAll) {
    EXPECT_EQ(Wipe(Settings(static_cast<WipeSource>(4))), JobOutcome::NotStarted);
    EXPECT_TRUE(host().messages().empty());
    {
        JobGuard running(session());
        EXPECT_EQ(Wipe(Settings(WipeSource::FilesInList)), JobOutcome::NotStarted);
    }
    EXPECT_TRUE(host().log().empty());
}

TEST_F(WipeJobTest, PageSettingsReachTheJob) {
    MOUNT_OR_SKIP(drive_.MountTmpfs(1u << 20));
    session().options.WipeSourceCB = WipeSource::FreeDriveSpace;
    session().options.WipeSpinEdit = 2;
    session().options.WipeDrive = drive_.root();
    host().QueueAnswer(Answer::Cancel);
    EXPECT_EQ(StartWipe(host()), JobOutcome::NotStarted);
    EXPECT_EQ(host().MessageTexts(),
              std::vector<std::string>{"Wipe the free space on drive " + drive_.root() + " ?\r" +
                                       drive_.FilesystemLine() + "\rPasses selected: 2"});
}

// The mount table is replaced by a fixture that gives the test's own tmpfs a network type.
TEST_F(WipeJobTest, RemoteFilesystemIsRefusedBeforeTheConfirmation) {
    MOUNT_OR_SKIP(drive_.MountTmpfs(1u << 20));
    struct stat st {};
    ASSERT_EQ(::stat(drive_.root().c_str(), &st), 0);
    const std::string table = drive_.base() + "/mountinfo";
    WriteFile(table,
              "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
              "2 1 " +
                  std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)) +
                  " / " + drive_.root() + " rw - nfs4 server:/export rw\n");
    SetMountTablePath(table);
    for (WipeSource source : {WipeSource::SlackOnDrive, WipeSource::FreeDriveSpace}) {
        ScriptedHost fresh;
        fresh.session().options.WipeDrive = drive_.root();
        EXPECT_EQ(StartWipe(fresh, Settings(source)), JobOutcome::NotStarted);
        EXPECT_EQ(fresh.MessageTexts(),
                  std::vector<std::string>{
                      drive_.root() + " is a remote drive.  Only\rlocal drives can be wiped."});
        EXPECT_EQ(fresh.messages()[0].kind, MessageKind::Error);
        EXPECT_EQ(fresh.gauge.shows + fresh.slack.shows, 0);
    }
    SetMountTablePath("");
}

TEST_F(WipeJobTest, CopyOnWriteFilesystemIsWarnedOfBeforeTheConfirmation) {
    MOUNT_OR_SKIP(drive_.MountBtrfs());
    const std::string path = drive_.Path("on-btrfs.txt");
    WriteFile(path, "data");
    wipeList().Add(path);

    host().QueueAnswer(Answer::Cancel);
    EXPECT_EQ(WipeDrive(Settings(WipeSource::SlackOnDrive)), JobOutcome::NotStarted);
    host().QueueAnswer(Answer::Cancel);
    EXPECT_EQ(Wipe(Settings(WipeSource::FilesInList)), JobOutcome::NotStarted);

    const std::vector<std::string> texts = host().MessageTexts();
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], "WARNING: " + drive_.root() +
                            " holds a btrfs filesystem, which writes changes to new blocks.\r"
                            "Overwriting there cannot reach the blocks that held the old data.");
    EXPECT_EQ(host().messages()[0].kind, MessageKind::Warning);
    EXPECT_EQ(texts[1].rfind("Wipe the slack on all drive ", 0), 0u);
    EXPECT_EQ(texts[2],
              "WARNING: 1 file in the list is on a copy-on-write filesystem or shares blocks with "
              "other files.\rOverwriting cannot reach the blocks that held its old data.");
    EXPECT_EQ(texts[3].rfind("WARNING: 1 file in wipe list.", 0), 0u);
    EXPECT_EQ(ReadFile(path), "data");
}

// xfs overwrites in place, except where a file shares its blocks with a reflinked copy.
TEST_F(WipeJobTest, ReflinkedFilesAreWarnedOfOnAFilesystemThatOverwritesInPlace) {
    MOUNT_OR_SKIP(drive_.MountXfs());
    WriteFile(drive_.Path("plain.txt"), Marker("plain", 100000));
    WriteFile(drive_.Path("original.bin"), Marker("shared", 100000));
    const std::string copy = drive_.Path("copy.bin");
    if (std::system(
            ("cp --reflink=always '" + drive_.Path("original.bin") + "' '" + copy + "' 2>/dev/null")
                .c_str()) != 0) {
        GTEST_SKIP() << "this xfs cannot make reflinked copies";
    }

    wipeList().Add(drive_.Path("plain.txt"));
    host().QueueAnswer(Answer::Cancel);
    EXPECT_EQ(Wipe(Settings(WipeSource::SlackInList)), JobOutcome::NotStarted);
    EXPECT_EQ(host().MessageTexts().size(), 1u) << "no warning for a file of its own blocks";

    wipeList().Add(copy);
    wipeList().Add(drive_.Path("original.bin"));
    host().QueueAnswer(Answer::Cancel);
    EXPECT_EQ(Wipe(Settings(WipeSource::SlackInList)), JobOutcome::NotStarted);
    ASSERT_EQ(host().MessageTexts().size(), 3u);
    EXPECT_EQ(host().MessageTexts()[1],
              "WARNING: 2 files in the list are on a copy-on-write filesystem or share blocks "
              "with other files.\rOverwriting cannot reach the blocks that held their old data.");
}

// The limits that a wipe cannot get past are each named before the confirmation, briefly; none
// is named where it does not apply (root clears the journal; a file of one's own).
TEST(WipeLimits, EachLimitIsWarnedOfBeforeTheConfirmation) {
    struct Case {
        const char* what;
        const char* features;  // mkfs.ext4
        const char* options;   // mount
        WipeSource source;
        bool asNobody;
        bool nobodysFile;  // else root's, writable by all
        bool secondLink;
        std::vector<std::string> warnings;  // %m: the mount point
    };
    const std::string slackSkipped =
        "WARNING: Without root, the files of other users on %m are skipped:\rthey cannot be "
        "held against other writers.";
    const Case cases[] = {
        {"other hard links",
         "",
         "",
         WipeSource::FilesInList,
         false,
         false,
         true,
         {"WARNING: 1 file in the list has other hard links.\rThose names stay, as empty files."}},
        {"hard links do not matter to a slack wipe",
         "",
         "",
         WipeSource::SlackInList,
         false,
         false,
         true,
         {}},
        {"inline data without root",
         "-I 256 -O inline_data",
         "",
         WipeSource::FilesInList,
         true,
         true,
         false,
         {"WARNING: 1 file in the list keeps its data in the filesystem's journal (inline data "
          "or data=journal).\rWithout root the journal cannot be cleared, and copies stay there."}},
        {"data=journal as root",
         "",
         "data=journal",
         WipeSource::FilesInList,
         false,
         false,
         false,
         {}},
        {"another user's file, file wipe",
         "",
         "",
         WipeSource::FilesInList,
         true,
         false,
         false,
         {"WARNING: 1 file in the list belongs to another user.\rWithout root, Tarnel cannot "
          "tell whether another program holds it open."}},
        {"another user's file, slack wipe",
         "",
         "",
         WipeSource::SlackInList,
         true,
         false,
         false,
         {"WARNING: 1 file in the list belongs to another user.\rWithout root its slack cannot "
          "be wiped: it is skipped."}},
        {"a file of one's own", "", "", WipeSource::FilesInList, true, true, false, {}},
        {"root's reserve",
         "",
         "",
         WipeSource::FreeDriveSpace,
         true,
         true,
         false,
         {"WARNING: %m keeps %r bytes in reserve, for root and for itself.\rWithout root this "
          "wipe cannot reach them."}},
        {"data=journal drive without root",
         "",
         "data=journal",
         WipeSource::SlackOnDrive,
         true,
         true,
         false,
         {slackSkipped,
          "WARNING: %m keeps file data in its journal (data=journal).\rWithout root the journal "
          "cannot be cleared, and copies stay there."}},
        {"free space as root",
         "",
         "data=journal",
         WipeSource::FreeDriveSpace,
         false,
         true,
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MountedFs drive;
        if (!drive.MountExt4(16u << 20, 4096, c.features, c.options)) {
            GTEST_SKIP() << drive.skipReason();
        }
        ASSERT_EQ(::chmod(drive.root().c_str(), 01777), 0);
        ASSERT_EQ(::chmod(drive.base().c_str(), 0755), 0);
        const std::string path = drive.Path("file.txt");
        WriteFile(path, Marker("LIMITS", 60));
        if (c.nobodysFile) {
            ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
        } else {
            ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
        }
        if (c.secondLink) {
            ASSERT_EQ(::link(path.c_str(), drive.Path("other-name.txt").c_str()), 0);
        }
        struct statvfs info {};
        ASSERT_EQ(::statvfs(drive.root().c_str(), &info), 0);
        const std::string rootReserve =
            std::to_string((info.f_bfree - info.f_bavail) * info.f_frsize);
        auto job = [&] {
            ScriptedHost host;
            if (c.source == WipeSource::FilesInList || c.source == WipeSource::SlackInList) {
                host.session().wipeList.Add(path);
            }
            host.session().options.WipeDrive = drive.root();
            host.QueueAnswer(Answer::Cancel);
            // Run in a child of another user as well: what comes back, and is checked, is the
            // messages.
            (void)StartWipe(host, Settings(c.source));
            return host.MessageTexts();
        };
        std::vector<std::string> texts = c.asNobody ? RunAsNobody(job) : job();
        ASSERT_FALSE(texts.empty());
        texts.pop_back();  // the confirmation
        std::vector<std::string> expected;
        for (std::string text : c.warnings) {
            for (std::size_t at; (at = text.find("%m")) != std::string::npos;) {
                text.replace(at, 2, drive.root());
            }
            for (std::size_t at; (at = text.find("%r")) != std::string::npos;) {
                text.replace(at, 2, rootReserve);
            }
            expected.push_back(text);
        }
        EXPECT_EQ(texts, expected);
        EXPECT_EQ(ReadFile(path), Marker("LIMITS", 60));
    }
}

}  // namespace
}  // namespace tarnel::test
