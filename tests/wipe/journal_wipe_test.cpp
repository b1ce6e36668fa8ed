// What the ext4 journal keeps of wiped data: with inline data and with data=journal the
// content passes through the journal, and the jobs erase it there at their end (as root), or
// say that they could not.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/file_list.h"
#include "host/host.h"
#include "host/job_outcome.h"
#include "host/session.h"
#include "platform/os_random.h"
#include "support/scripted_host.h"
#include "wipe/mounted_fs.h"
#include "wipe/wipe_job.h"
#include "wipe/wipe_settings.h"
#include "wipe_fixture.h"

namespace tarnel::test {
namespace {

namespace fs = std::filesystem;

// Each row of the table drives one run: format and mount an ext4 image, write a repeated mark to a
// file, wipe it through StartWipe with a scripted answer, then unmount and search the raw image
// for the mark. The second test runs a file wipe as an ordinary user and checks the messages and
// the file instead of the image.
struct JournalCase {
    const char* what;
    const char* features;  // mkfs.ext4
    const char* options;   // mount
    WipeSource source;
    std::size_t size;
    std::uint8_t passes;
};

// 60 bytes fit inside the inode, so with inline_data the content has no data block of its own;
// 200000 bytes take 49 blocks of 4096, which data=journal logs before they are written in place.
constexpr JournalCase kJournalCases[] = {
    {"inline data, file wipe", "-I 256 -O inline_data", "", WipeSource::FilesInList, 60, 1},
    {"data=journal, file wipe", "", "data=journal", WipeSource::FilesInList, 200000, 3},
    {"inline data, free-space wipe", "-I 256 -O inline_data", "", WipeSource::FreeDriveSpace, 60,
     1},
    {"data=journal, free-space wipe", "", "data=journal", WipeSource::FreeDriveSpace, 200000, 1},
};

TEST(JournalWipe, NoCopyOfTheWipedDataStaysInTheJournal) {
    for (const JournalCase& c : kJournalCases) {
        SCOPED_TRACE(c.what);
        MountedFs drive;
        if (!drive.MountExt4(32u << 20, 4096, c.features, c.options)) {
            GTEST_SKIP() << drive.skipReason();
        }
        SetOsRandomSourceForTesting(&CountingRandom);
        const std::string secret = Marker("JOURNALLED-SECRET-", c.size);
        const std::string path = drive.Path("secret.txt");
        WriteFile(path, secret);
        SyncFs(drive.root());
        ScriptedHost host;
        if (c.source == WipeSource::FilesInList) {
            host.session().wipeList.Add(path);
        } else {
            fs::remove(path);
            SyncFs(drive.root());
            host.session().options.WipeDrive = drive.root();
        }
        host.QueueAnswer(Answer::Ok);
        const JobOutcome outcome = StartWipe(host, Settings(c.source, c.passes));
        SetOsRandomSourceForTesting(nullptr);
        ASSERT_EQ(outcome, JobOutcome::Finished) << host.MessageTexts().back();
        for (const std::string& text : host.MessageTexts()) {
            EXPECT_EQ(text.find("journal"), std::string::npos) << text;
        }
        ASSERT_TRUE(drive.Unmount());
        EXPECT_FALSE(drive.ImageContains(secret.substr(0, 40)));
    }
}

// Without root the journal cannot be erased: the user is told, after the job.
TEST(JournalWipe, WithoutRootTheJobSaysTheJournalMayKeepCopies) {
    MountedFs drive;
    if (!drive.MountExt4(32u << 20, 4096, "", "data=journal")) {
        GTEST_SKIP() << drive.skipReason();
    }
    ASSERT_EQ(::chmod(drive.root().c_str(), 01777), 0);
    ASSERT_EQ(::chmod(drive.base().c_str(), 0755), 0);
    const std::string path = drive.Path("mine.txt");
    WriteFile(path, Marker("MINE-", 5000));
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    const std::vector<std::string> texts = RunAsNobody([&] {
        ScriptedHost host;
        host.session().wipeList.Add(path);
        host.QueueAnswer(Answer::Ok);
        // Run in a child of another user as well: what comes back, and is checked, is the messages.
        (void)StartWipe(host, Settings(WipeSource::FilesInList, 1));
        return host.MessageTexts();
    });
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "The journal of " + drive.root() +
                                           " could not be cleared without root:\r"
                                           "copies of the wiped data may remain in it.");
    EXPECT_EQ(texts.back(), "1 file wiped.");
    EXPECT_FALSE(Exists(path));
}

}  // namespace
}  // namespace tarnel::test
