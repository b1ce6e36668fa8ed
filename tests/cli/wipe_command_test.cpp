// tarnel wipe: the command line of the four wipes, run in-process over a tmpfs of the test's
// own (the wipes never touch anything else).
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "cli/wipe_command.h"
#include "cli_fixture.h"
#include "host/session.h"
#include "support/test_data.h"
#include "wipe/wipe_settings.h"

namespace tarnel::testing_support {
namespace {

namespace fs = std::filesystem;

// The length is compared first because the subtraction is unsigned: with a text of 3 characters
// and an end of 5 it would wrap round to a huge position, and compare would throw.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(WipeArguments, ParsedOrRefusedAsAWhole) {
    struct Case {
        std::vector<std::string> words;
        // In a row with an error the fields after this one are not looked at and are merely filled
        // with zeros.
        const char* error;  // nullptr: accepted
        WipeSource source;
        int passes;
        bool zeros;
        bool yes;
        std::size_t operands;
    };
    // The words start after "wipe" itself. The number of passes may be a word of its own, joined
    // to -n, or given as --pass=4; in -zn2 the z is a switch and the 2 belongs to n. After "--"
    // everything is an operand, so "files -- -n --yes" has two operands, one pass and no
    // confirmation.
    const Case cases[] = {
        {{"files", "a"}, nullptr, WipeSource::FilesInList, 1, false, false, 1},
        {{"slack", "-n", "3", "-z", "a", "b"}, nullptr, WipeSource::SlackInList, 3, true, false, 2},
        {{"slack-drive", "-n7", "--yes", "/mnt"},
         nullptr,
         WipeSource::SlackOnDrive,
         7,
         false,
         true,
         1},
        {{"free", "--", "-odd-name"}, nullptr, WipeSource::FreeDriveSpace, 1, false, false, 1},
        {{}, "wipe needs files, slack, slack-drive or free", WipeSource::FilesInList, 0, 0, 0, 0},
        {{"disk", "/"},
         "wipe what? 'disk' is not files, slack, slack-drive or free",
         WipeSource::FilesInList,
         0,
         0,
         0,
         0},
        {{"files"},
         "wipe files and slack need at least one file",
         WipeSource::FilesInList,
         0,
         0,
         0,
         0},
        {{"free", "/a", "/b"},
         "wipe slack-drive and free take one mount point",
         WipeSource::FilesInList,
         0,
         0,
         0,
         0},
        {{"files", "-n", "8", "a"},
         "passes must be 1 to 7, not '8'",
         WipeSource::FilesInList,
         0,
         0,
         0,
         0},
        {{"files", "-n0", "a"},
         "passes must be 1 to 7, not '0'",
         WipeSource::FilesInList,
         0,
         0,
         0,
         0},
        {{"files", "a", "-n"},
         "option -n needs a number of passes",
         WipeSource::FilesInList,
         0,
         0,
         0,
         0},
        {{"files", "-x", "a"}, "unknown option '-x' for wipe", WipeSource::FilesInList, 0, 0, 0, 0},
        // Short options combine, long ones may be abbreviated, and options may follow operands.
        {{"files", "-zn2", "a"}, nullptr, WipeSource::FilesInList, 2, true, false, 1},
        {{"slack", "a", "--pass=4", "--ze", "-y"},
         nullptr,
         WipeSource::SlackInList,
         4,
         true,
         true,
         1},
        {{"-n", "5", "free", "--whole", "/mnt/x"},
         nullptr,
         WipeSource::FreeDriveSpace,
         5,
         false,
         false,
         1},
        {{"files", "--", "-n", "--yes"}, nullptr, WipeSource::FilesInList, 1, false, false, 2},
        {{"files", "--frobnicate", "a"},
         "unknown or ambiguous option '--frobnicate' for wipe",
         WipeSource::FilesInList,
         0,
         0,
         0,
         0},
        {{"files", "--passes"},
         "option -n needs a number of passes",
         WipeSource::FilesInList,
         0,
         0,
         0,
         0},
        {{"slack", "-r", "a"}, "-r is for wipe files", WipeSource::FilesInList, 0, 0, 0, 0},
        {{"free", "--trim", "-z", "/mnt"}, nullptr, WipeSource::FreeDriveSpace, 1, true, false, 1},
        {{"files", "--trim", "a"}, "--trim is for wipe free", WipeSource::FilesInList, 0, 0, 0, 0},
        {{"free", "--verify", "/mnt"},
         "--verify is for wipe files",
         WipeSource::FilesInList,
         0,
         0,
         0,
         0},
        {{"files", "--whole-filesystem", "a"},
         "--whole-filesystem is for slack-drive and free",
         WipeSource::FilesInList,
         0,
         0,
         0,
         0},
    };
    for (const Case& c : cases) {
        const cli::WipeParseResult result = cli::ParseWipeArguments(c.words);
        // A refusal must leave no command line at all, so that the caller cannot act on half-read
        // arguments.
        if (c.error != nullptr) {
            EXPECT_FALSE(result.commandLine) << c.error;
            EXPECT_EQ(result.usageError, c.error);
            continue;
        }
        // This has to be an ASSERT, because the lines below dereference the result.
        ASSERT_TRUE(result.commandLine) << result.usageError;
        EXPECT_EQ(result.commandLine->source, c.source);
        EXPECT_EQ(result.commandLine->passes, c.passes);
        EXPECT_EQ(result.commandLine->zeroLastPass, c.zeros);
        EXPECT_EQ(result.commandLine->confirm, c.yes);
        EXPECT_EQ(result.commandLine->operands.size(), c.operands);
    }
}

// Each test gets a small filesystem of its own, mounted inside its directory, so that wiping free
// space or slack works on that and not on the disk the tests run from. Where mounting is not
// permitted, SetUp only notes the reason, and the tests that need the drive skip themselves
// through MOUNTED_OR_SKIP.
class WipeCommandTest : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        drive_ = (dir() / "drive").string();
        fs::create_directory(drive_);
        // The size is 1 MiB, which bounds how much a free space wipe can write.
        if (::mount("tmpfs", drive_.c_str(), "tmpfs", 0, "size=1048576") != 0) {
            skip_ = std::string("cannot mount a tmpfs (") + std::strerror(errno) +
                    "); the wipe tests need the right to mount";
            return;
        }
        mounted_ = true;
    }
    // The drive lies inside the test's directory, so it is unmounted before the base class takes
    // its turn. MNT_DETACH lets the unmount go through even if something on the drive is still in
    // use.
    void TearDown() override {
        if (mounted_) {
            ::umount2(drive_.c_str(), MNT_DETACH);
        }
        CliTest::TearDown();
    }
    std::string Path(const char* name) const { return drive_ + "/" + name; }

    std::string drive_;
    // Holds why the mount failed, errno text included; it stays empty when the mount succeeded.
    std::string skip_;
    bool mounted_ = false;
};

// A macro because GTEST_SKIP returns from the function it stands in, which must be the test. The
// do-while makes it a single statement that takes a semicolon.
#define MOUNTED_OR_SKIP()          \
    do {                           \
        if (!mounted_) {           \
            GTEST_SKIP() << skip_; \
        }                          \
    } while (false)

TEST_F(WipeCommandTest, FilesAreWipedWithYesAndNotWithoutIt) {
    MOUNTED_OR_SKIP();
    WriteWholeFile(Path("a.txt"), Noise(5000));
    WriteWholeFile(Path("b.txt"), Noise(100));

    // Run gives the command no terminal, so without --yes the confirmation cannot be had. That
    // ends with status 1, unlike the status 2 of a usage error, and the file is still there.
    const CliRun refused = Run({"wipe", "files", Path("a.txt")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "tarnel: nothing wiped: the confirmation needs a terminal, or --yes\n");
    EXPECT_TRUE(fs::exists(Path("a.txt")));

    // Relative names become full paths, as the page lists them.
    fs::current_path(drive_);
    // One name is relative and the other is a full path, and both must be resolved to files on the
    // drive for the count of 2 to come out.
    const CliRun run = Run({"wipe", "files", "-n", "2", "--yes", "a.txt", Path("b.txt")});
    // The current directory belongs to the whole process, so it is put back before the results are
    // checked and the drive is unmounted.
    fs::current_path(dir());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // The whole error stream is compared: the warning, the confirmation with the OK that --yes
    // supplied, and the result, with nothing between them.
    EXPECT_EQ(run.err,
              "WARNING: 2 files in wipe list.  All files\nshown will be PERMANENTLY ERASED!\n"
              "Passes selected: 2 OK\n2 files wiped.\n");
    EXPECT_FALSE(fs::exists(Path("a.txt")));
    EXPECT_FALSE(fs::exists(Path("b.txt")));
}

TEST_F(WipeCommandTest, FreeSpaceAndSlackOfTheMountedFilesystem) {
    MOUNTED_OR_SKIP();
    WriteWholeFile(Path("kept.txt"), Noise(3000));

    const CliRun free = Run({"wipe", "free", "-n", "3", "-z", "--yes", drive_});
    EXPECT_EQ(free.status, 0) << free.err;
    // The message ends in a fixed text with the byte count in front of it. The count depends on
    // how much room the filesystem had, so it is read out separately below.
    const std::string tail = " bytes of unused/erased\nspace were wiped on drive " + drive_ + ".\n";
    // Standard output carries no data for a wipe: the count is the last message.
    EXPECT_EQ(free.out, "");
    // This guards the subtraction after it from wrapping and leaves at least one character in
    // front of the tail.
    ASSERT_GT(free.err.size(), tail.size());
    const std::size_t tailAt = free.err.size() - tail.size();
    EXPECT_EQ(free.err.substr(tailAt), tail);
    // Finds the start of the line that holds the count. With "x\n123 bytes of..." the tail starts
    // at 5, the line break is at 1 and the number at 2, where stoull reads 123 and stops at the
    // space. If there is no line break, npos + 1 wraps to 0, the start of the text.
    const std::size_t countAt = free.err.rfind('\n', tailAt - 1) + 1;
    EXPECT_GT(std::stoull(free.err.substr(countAt)), 0u) << free.err;
    // The space has to be given back afterwards, so no file of this name may be left on the drive.
    EXPECT_FALSE(fs::exists(Path("TWIPED$$.TMP")));

    const CliRun slack = Run({"wipe", "slack-drive", "--yes", drive_});
    EXPECT_EQ(slack.status, 0) << slack.err;
    EXPECT_EQ(slack.out, "");
    // The count of 1 is kept.txt, the one file on the drive, so the free space wipe before it has
    // left no other file behind.
    EXPECT_TRUE(EndsWith(slack.err, "Files with slack wiped: 1\nRead-only/open files skipped: 0\n"))
        << slack.err;
    // Slack lies beyond the end of a file's data, so the contents must come through unchanged.
    EXPECT_EQ(ReadWholeFile(Path("kept.txt")), Noise(3000));
}

// A drive job acts on a whole filesystem: the command names it first, and a path inside it is
// taken only with --whole-filesystem.
TEST_F(WipeCommandTest, DriveJobsNameTheirFilesystemAndWantItsMountPoint) {
    MOUNTED_OR_SKIP();
    fs::create_directory(Path("inside"));
    WriteWholeFile(Path("inside/kept.txt"), Noise(3000));
    // Even with --yes, a path inside the filesystem is refused as a usage error, and the message
    // names the mount point that was meant. The confirmation alone does not widen the job to the
    // whole filesystem.
    const CliRun refused = Run({"wipe", "free", "--yes", Path("inside")});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "tarnel: " + Path("inside") +
                               " is not a mount point; the wipe would act on the whole "
                               "filesystem mounted on " +
                               drive_ +
                               " (name that, or add --whole-filesystem)\nTry 'tarnel wipe "
                               "--help' for more information.\n");
    EXPECT_EQ(ReadWholeFile(Path("inside/kept.txt")), Noise(3000));

    const std::string first =
        "tarnel: wipe slack-drive: Filesystem: tmpfs (tmpfs) mounted on " + drive_ + "\n";
    // The two command lines must behave alike: one names the mount point, the other a directory
    // inside it together with --whole-filesystem. Both report the same filesystem and the same
    // single file.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"wipe", "slack-drive", "--yes", drive_},
          std::vector<std::string>{"wipe", "slack-drive", "--yes", "--whole-filesystem",
                                   Path("inside")}}) {
        // The last word is the path, which differs between the two runs and so tells them apart in
        // a failure.
        SCOPED_TRACE(words.back());
        const CliRun run = Run(words);
        EXPECT_EQ(run.status, 0) << run.err;
        // The line must stand at the very start of the error stream, so the filesystem is named
        // before anything else is said. The next check finds it once more, directly above the
        // passes.
        EXPECT_EQ(run.err.substr(0, first.size()), first);
        EXPECT_NE(run.err.find("Filesystem: tmpfs (tmpfs) mounted on " + drive_ +
                               "\nPasses selected: 1 OK\n"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(
            EndsWith(run.err, "Files with slack wiped: 1\nRead-only/open files skipped: 0\n"))
            << run.err;
    }
}

// -r: the files of a tree, hidden ones too, then its directories; a tree with anything else
// in it is refused before anything is wiped.
TEST_F(WipeCommandTest, TreesAreWipedFilesFirstThenTheirDirectories) {
    MOUNTED_OR_SKIP();
    fs::create_directories(Path("tree/sub/empty"));
    WriteWholeFile(Path("tree/a.txt"), Noise(3000));
    WriteWholeFile(Path("tree/.hidden"), Noise(100));
    WriteWholeFile(Path("tree/sub/b.txt"), Noise(9000));
    WriteWholeFile(Path("kept.txt"), Noise(10));

    fs::create_directories(Path("odd/inner"));
    WriteWholeFile(Path("odd/c.txt"), Noise(10));
    // The link sits one directory deeper than c.txt. That c.txt is intact after the refusal shows
    // that the tree is looked through to the bottom before any file is wiped.
    fs::create_symlink(Path("kept.txt"), Path("odd/inner/link"));
    const CliRun refused = Run({"wipe", "files", "-r", "--yes", Path("odd")});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "tarnel: " + Path("odd/inner/link") +
                               " is not a regular file or directory: nothing wiped.\nTry "
                               "'tarnel wipe --help' for more information.\n");
    EXPECT_EQ(ReadWholeFile(Path("odd/c.txt")), Noise(10));

    // Without -r a directory is refused outright, and the tree must still be whole for the run
    // below.
    const CliRun notRecursive = Run({"wipe", "files", "--yes", Path("tree")});
    EXPECT_EQ(notRecursive.status, 2);

    // The names the directories are given before they go, as the filesystem reports them.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // inotify does not look into subdirectories, so two watches are set: the one on the drive sees
    // "tree" renamed, the one on "tree" sees "sub" renamed. They must be in place before the wipe,
    // because earlier events are not reported. IN_NONBLOCK makes the read loop end when the queue
    // is empty instead of waiting for more.
    ASSERT_GE(watch, 0);
    ::inotify_add_watch(watch, drive_.c_str(), IN_MOVED_TO);
    ::inotify_add_watch(watch, Path("tree").c_str(), IN_MOVED_TO);
    // tree/sub is named again although it lies inside tree. The totals checked below count it
    // once: a.txt, .hidden and b.txt make 3 files, and tree, sub and empty make 3 directories.
    const CliRun run = Run({"wipe", "files", "-rzn2", "--yes", Path("tree"), Path("tree/sub")});
    std::vector<std::string> renamedTo;
    // The bytes are read in place as inotify_event structures, so the buffer needs their
    // alignment.
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            // len is the size of the name field with its padding, and 0 when the event carries no
            // name. The name ends at its first null byte, so the padding does not get into the
            // string.
            if (event->len > 0) {
                renamedTo.emplace_back(event->name);
            }
            // Events differ in length, so the step is the fixed header plus this event's own name
            // field.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    std::sort(renamedTo.begin(), renamedTo.end());
    // The files' own renames to twiped$$.tmp, and "sub" and "tree" as as many zeros.
    EXPECT_NE(std::find(renamedTo.begin(), renamedTo.end(), "000"), renamedTo.end());
    EXPECT_NE(std::find(renamedTo.begin(), renamedTo.end(), "0000"), renamedTo.end());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(EndsWith(run.err, "3 files wiped.\n3 directories removed.\n")) << run.err;
    EXPECT_FALSE(fs::exists(Path("tree")));
    EXPECT_EQ(ReadWholeFile(Path("kept.txt")), Noise(10));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(drive_)) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    // "odd" is what the refused run left standing. Nothing else may remain beside kept.txt, under
    // an old name or a new one.
    EXPECT_EQ(left, (std::vector<std::string>{"kept.txt", "odd"}));
}

// This test needs no drive, so it runs even where the tmpfs could not be mounted. "--he" stands
// for the abbreviated forms, and the text goes to standard output with status 0, since help that
// was asked for is not an error.
TEST_F(WipeCommandTest, HelpIsTheWipeHelp) {
    for (const char* word : {"--help", "-h", "--he"}) {
        const CliRun run = Run({"wipe", word});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, std::string("usage:\n") + cli::WipeUsageText());
    }
}

TEST_F(WipeCommandTest, FilesThatAreNotThereAreAUsageError) {
    MOUNTED_OR_SKIP();
    fs::create_directory(Path("dir"));
    const CliRun missing = Run({"wipe", "files", "--yes", Path("missing.txt")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "tarnel: " + Path("missing.txt") +
                               " does not exist.\nTry 'tarnel wipe --help' for more "
                               "information.\n");
    // The path exists but is a directory, which slack does not take; it is turned down with the
    // same status as a missing file, even though --yes is given.
    const CliRun directory = Run({"wipe", "slack", "--yes", Path("dir")});
    EXPECT_EQ(directory.status, 2);
    EXPECT_NE(directory.err.find(" is not a regular file."), std::string::npos);
}

}  // namespace
}  // namespace tarnel::testing_support
