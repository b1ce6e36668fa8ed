// swapwipe as a user meets it: the built program, copied onto a small filesystem that the test
// mounts (its "start drive"), driven in a pseudo-terminal and through plain pipes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "program_run.h"
#include "support/scratch_files.h"
#include "swapwipe/swapwipe.h"

namespace tarnel {
namespace {

namespace fs = std::filesystem;
using runner::Exchange;
using runner::RunOptions;
using runner::RunResult;
using runner::Via;
using testing_support::ReadWhole;

// Runs the built swapwipe against a swap file of known content and compares the whole output, the
// exit code and the bytes left behind. A test first mounts a filesystem with MountTmpfs or
// MountExt4Image, which also copies the program onto it; only then can Run or Answer start it and
// SwapFile() name a file beside it. When mounting or copying fails, the reason lands in skip_ and
// MOUNT_OR_SKIP ends the test as skipped. The fixture tests run once in a pseudo-terminal and once
// through pipes. The last tests call the path and percentage functions directly and need no mount.
const std::string kBanner = "Tarnel 2.0 Swap File Wipe\n\n";

// The explicit chmod makes the mode exact, whatever the umask of the process running the tests.
void WriteAll(const std::string& path, const std::string& bytes, mode_t mode) {
    // The temporary stream is destroyed at the end of this statement, so the bytes are written and
    // the file closed before a mode such as 0444 is set.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(path.c_str(), mode);
}

// The way the kernel writes a name into /proc/swaps.
std::string EscapeLikeTheKernel(const std::string& name) {
    // A name such as "/tmp/start drive" becomes "/tmp/start\040drive": the blank is 32, octal 040.
    // The backslash is escaped too, or an escaped name could not be told from one that holds those
    // characters.
    std::string out;
    for (char c : name) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
            out += octal;
        } else {
            out += c;
        }
    }
    return out;
}

// Records whether anything opened or changed a file from the moment it is created.
class OpenWatch {
  public:
    // The watch counts from here on, so create it after the test has written the file and before
    // the program starts.
    explicit OpenWatch(const std::string& path) {
        // Non-blocking, so that Touched() returns at once when nothing happened instead of waiting
        // for an event; close-on-exec, so that the program under test does not inherit the
        // descriptor.
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) {
            ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_MODIFY | IN_ATTRIB);
        }
    }
    ~OpenWatch() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // Reading takes the events out of the queue, so a second call reports only what came after the
    // first. Ask before the test itself reads the file, since ReadAll opens it and would count.
    bool Touched() const {
        alignas(inotify_event) char events[4096];
        return ::read(fd_, events, sizeof events) > 0;
    }

  private:
    int fd_ = -1;
};

class SwapWipeTest : public ::testing::TestWithParam<Via> {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tarnel-swapwipe-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        base_ = pattern;
        // A blank in the mount point: the kernel's tables show it escaped.
        drive_ = base_ + "/start drive";
        fs::create_directory(drive_);
    }

    // The unmount comes first because a mount point cannot be removed while something is mounted
    // on it. MNT_DETACH takes the filesystem out of the tree even when it is still busy, and
    // errors of the removal are ignored so that cleaning up does not fail a test.
    void TearDown() override {
        if (mounted_) {
            ::umount2(drive_.c_str(), MNT_DETACH);
        }
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    static std::uint64_t ProgramSize() { return fs::file_size(TARNEL_SWAPWIPE_PATH); }

    // A tmpfs holding the program and `room` bytes more. Sets skip_ when it cannot be mounted.
    bool MountTmpfs(std::uint64_t room) {
        // The program's size is rounded up to whole 4096-byte pages, as a tmpfs hands out space by
        // the page: 10000 bytes count as 12288. The full `room` is then left for the swap file.
        std::uint64_t size = (ProgramSize() + 4095) / 4096 * 4096 + room;
        std::string options = "size=" + std::to_string(size) + ",mode=0755";
        if (::mount("tmpfs", drive_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            skip_ = std::string("cannot mount a tmpfs (") + std::strerror(errno) +
                    "); these tests need the right to mount";
            return false;
        }
        // Set before the program is copied, so that TearDown unmounts even when the copy fails.
        mounted_ = true;
        return InstallProgram();
    }

    // An ext4 image on a loop device, so that what reached the device can be read back.
    bool MountExt4Image() {
        image_ = base_ + "/drive.img";
        std::ofstream(image_).close();
        // Growing the empty file gives a sparse 32 MiB image without writing it out.
        fs::resize_file(image_, 32u << 20);
        // -F lets mkfs work on a regular file instead of a block device. The shell also returns a
        // non-zero status when the command does not exist, so both cases lead to the skip.
        if (std::system(("mkfs.ext4 -q -F '" + image_ + "' >/dev/null 2>&1").c_str()) != 0) {
            skip_ = "mkfs.ext4 is not available";
            return false;
        }
        if (!MountImage()) {
            skip_ = "cannot mount an ext4 image on a loop device";
            return false;
        }
        return InstallProgram();
    }

    // Also used to mount the same image again after UnmountImage. The program is still inside it
    // then, so it is not installed a second time.
    bool MountImage() {
        // The quotes are needed because the mount point has a blank in its name.
        std::string command = "mount -o loop '" + image_ + "' '" + drive_ + "' 2>/dev/null";
        mounted_ = std::system(command.c_str()) == 0;
        return mounted_;
    }

    // A plain umount, unlike the lazy one in TearDown: when it succeeds, the filesystem's data has
    // been written to the device and the image file can be searched. When it fails, mounted_ stays
    // true and TearDown still detaches the mount.
    void UnmountImage() {
        ASSERT_EQ(::umount(drive_.c_str()), 0) << std::strerror(errno);
        mounted_ = false;
    }

    bool InstallProgram() {
        std::error_code error;
        // Without an overwrite option copy_file reports an error when the target exists, so this
        // works once for each fresh filesystem.
        fs::copy_file(TARNEL_SWAPWIPE_PATH, Program(), error);
        if (error) {
            skip_ = "cannot copy swapwipe onto the test's filesystem: " + error.message();
            return false;
        }
        ::chmod(Program().c_str(), 0755);
        return true;
    }

    std::string Program() const { return drive_ + "/swapwipe"; }
    std::string SwapFile() const { return drive_ + "/386SPART.PAR"; }
    // Uses the drive's name as it is, so it fits only mount points without characters that the
    // prompt escapes; the test with an odd mount point spells out its own text.
    std::string Prompt() const { return kBanner + "Wipe " + SwapFile() + " (y/n) ? "; }

    // The script given here replaces one already set in the options; arguments, environment,
    // timeout and the child hook are kept.
    RunResult Run(std::vector<Exchange> script, RunOptions options = {}) {
        options.script = std::move(script);
        return runner::RunProgram(Program(), GetParam(), options);
    }
    // Answers the question with one key.
    RunResult Answer(const std::string& keys, RunOptions options = {}) {
        // With empty keys nothing is typed once the question appears. Through pipes the input is
        // then closed, so the program meets the end of its input at the question.
        return Run({{"(y/n) ? ", keys}}, std::move(options));
    }

    std::string base_;
    std::string drive_;
    std::string image_;
    std::string skip_;
    bool mounted_ = false;
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and has to
// leave the test itself. The do-while makes it a single statement.
#define MOUNT_OR_SKIP(call)        \
    do {                           \
        if (!(call)) {             \
            GTEST_SKIP() << skip_; \
        }                          \
    } while (false)

// Clean means that the program ended by itself, after every awaited text had appeared, with the
// code the test expects. A run that must fail with an error code passes its code here.
void ExpectCleanExit(const RunResult& result, int code = 0) {
    EXPECT_FALSE(result.timedOut) << "waited in vain for \"" << result.missing << "\"\n"
                                  << result.output;
    EXPECT_TRUE(result.missing.empty()) << "never saw \"" << result.missing << "\"\n"
                                        << result.output;
    EXPECT_TRUE(result.exited) << "ended by signal " << result.signal;
    EXPECT_EQ(result.exitCode, code) << result.output;
}

// ---------------------------------------------------------------------------------------------

TEST_P(SwapWipeTest, AnythingButYesLeavesTheFileUnopened) {
    MOUNT_OR_SKIP(MountTmpfs(1 << 20));
    struct Case {
        const char* what;
        std::string keys;
    };
    const Case cases[] = {
        {"other keys ignored, then n", "x\r 7n"},
        {"upper-case N", "N"},
        {"arrow key escape, then n", "\x1b[An"},
        {"end of input", ""},
    };
    const std::string content(8192, 'Z');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.keys.empty() && GetParam() == Via::kTerminal) {
            continue;  // a terminal has no end of input
        }
        WriteAll(SwapFile(), content, 0644);
        OpenWatch watch(SwapFile());
        RunResult result = Answer(c.keys);
        ExpectCleanExit(result);
        // Without echo the typed keys never show; only the answer does.
        EXPECT_EQ(result.output, Prompt() + "N\n");
        EXPECT_FALSE(watch.Touched());
        EXPECT_EQ(ReadWhole(SwapFile()), content);
    }
}

TEST_P(SwapWipeTest, PromptNamesTheFilesystemOfTheProgramEvenThroughALink) {
    MOUNT_OR_SKIP(MountTmpfs(1 << 20));
    // The link lies on another filesystem; the program's start drive is where it really is.
    const std::string link = base_ + "/swapwipe-link";
    fs::create_symlink(Program(), link);
    RunOptions options;
    options.script = {{"(y/n) ? ", "n"}};
    // Starts the link through RunProgram directly, since Run always starts Program(). The prompt
    // must still name the mounted drive and not the directory that holds the link.
    RunResult result = runner::RunProgram(link, GetParam(), options);
    ExpectCleanExit(result);
    EXPECT_EQ(result.output, Prompt() + "N\n");
}

// A mount point is a name like any other: what a terminal would act on is shown escaped.
TEST_P(SwapWipeTest, ThePromptShowsAnOddMountPointEscaped) {
    // The name holds ESC [2J, which clears a terminal's screen, and the three UTF-8 bytes of
    // U+202E, which reverses the direction of the text. It has to be set before mounting, because
    // the mount, the program and the swap file are all placed under drive_.
    drive_ = base_ + "/odd\x1b[2J\xe2\x80\xaename";
    fs::create_directory(drive_);
    MOUNT_OR_SKIP(MountTmpfs(1 << 20));
    RunResult result = Answer("n");
    ExpectCleanExit(result);
    // Each byte is escaped by itself in upper-case hexadecimal, so the one three-byte character
    // shows as three escapes, while the printable "[2J" stays as it is.
    EXPECT_EQ(result.output, kBanner + "Wipe " + base_ +
                                 "/odd\\x1B[2J\\xE2\\x80\\xAEname/386SPART.PAR (y/n) ? N\n");
}

TEST_P(SwapWipeTest, HelpAndVersionPrintAndAskNothing) {
    MOUNT_OR_SKIP(MountTmpfs(1 << 20));
    const std::string content(8192, 'H');
    WriteAll(SwapFile(), content, 0644);
    struct Case {
        std::vector<std::string> arguments;
        const char* shows;
        int code;
    };
    const Case cases[] = {
        {{"--help"}, "usage: swapwipe\n", 0},
        {{"-h"}, "usage: swapwipe\n", 0},
        {{"--version"}, "swapwipe " TARNEL_VERSION "\n", 0},
        {{"--yes"}, "swapwipe: takes no arguments; try 'swapwipe --help'\n", 2},
        {{"--help", "extra"}, "swapwipe: takes no arguments; try 'swapwipe --help'\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        OpenWatch watch(SwapFile());
        RunOptions options;
        options.arguments = c.arguments;
        RunResult result = Run({}, options);
        ExpectCleanExit(result, c.code);
        EXPECT_EQ(result.output.find(c.shows), 0u) << result.output;
        EXPECT_EQ(result.output.find("(y/n)"), std::string::npos);
        EXPECT_FALSE(watch.Touched());
    }
    EXPECT_EQ(ReadWhole(SwapFile()), content);
}

TEST_P(SwapWipeTest, AHardLinkNamedAsTheSwapFileIsWiped) {
    MOUNT_OR_SKIP(MountTmpfs(1 << 20));
    fs::create_directory(drive_ + "/swap");
    const std::string real = drive_ + "/swap/real.swap";
    const std::string content(16384, 'L');
    WriteAll(real, content, 0600);
    fs::create_hard_link(real, SwapFile());
    RunResult result = Answer("y");
    ExpectCleanExit(result);
    EXPECT_NE(result.output.find("Wiping 16384 bytes: "), std::string::npos) << result.output;
    const std::string after = ReadWhole(real);
    EXPECT_EQ(after.size(), content.size());
    EXPECT_EQ(after.find("LLLLLLLL"), std::string::npos);
}

TEST_P(SwapWipeTest, WipesEveryByteShowingThePercentageInOnePlace) {
    MOUNT_OR_SKIP(MountTmpfs(1 << 20));
    const std::string zeros(24576, '\0');
    WriteAll(SwapFile(), zeros, 0600);

    RunResult result = Answer("y");
    ExpectCleanExit(result);
    // Each percentage is three columns and "%", and the next one goes back over all four.
    EXPECT_EQ(result.output, Prompt() + "Y\nWiping 24576 bytes:  33%\b\b\b\b 66%\b\b\b\b100%\n");

    const std::string first = ReadWhole(SwapFile());
    ASSERT_EQ(first.size(), zeros.size());
    EXPECT_EQ(fs::status(SwapFile()).permissions(), fs::perms(0600));
    // One keystream over the whole file: no block is left as it was or repeats another.
    const std::string a = first.substr(0, 8192), b = first.substr(8192, 8192),
                      c = first.substr(16384);
    EXPECT_NE(a, zeros.substr(0, 8192));
    EXPECT_NE(b, zeros.substr(0, 8192));
    EXPECT_NE(c, zeros.substr(0, 8192));
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);

    // A fresh random key every run.
    ExpectCleanExit(Answer("Y"));
    EXPECT_NE(ReadWhole(SwapFile()), first);
}

TEST_P(SwapWipeTest, EmptyFileShowsNoPercentage) {
    MOUNT_OR_SKIP(MountTmpfs(1 << 20));
    WriteAll(SwapFile(), "", 0644);
    RunResult result = Answer("y");
    ExpectCleanExit(result);
    // No block is written, so no percentage appears, but the line is still ended and the exit code
    // is still 0.
    EXPECT_EQ(result.output, Prompt() + "Y\nWiping 0 bytes: \n");
    EXPECT_EQ(fs::file_size(SwapFile()), 0u);
}

TEST_P(SwapWipeTest, FortyMegabytesClimbSteadilyToAHundred) {
    constexpr std::uint64_t kSize = 40u << 20;
    // The swap file starts sparse and takes up its full size as it is overwritten, so the
    // filesystem needs room for all of it.
    MOUNT_OR_SKIP(MountTmpfs(kSize + (1 << 20)));
    {
        std::ofstream(SwapFile()).close();
        fs::resize_file(SwapFile(), kSize);
    }
    RunResult result = Answer("y");
    ExpectCleanExit(result);
    const std::string head = Prompt() + "Y\nWiping 41943040 bytes: ";
    ASSERT_EQ(result.output.substr(0, head.size()), head);
    ASSERT_EQ(result.output.back(), '\n');
    // What lies between the heading and the closing line feed; the two assertions above make sure
    // that both are there.
    const std::string fields =
        result.output.substr(head.size(), result.output.size() - head.size() - 1);

    // After block n the field shows n x 8192 x 100 / size exactly.
    std::uint64_t blocks = kSize / 8192;
    std::string expected;
    // There are 5120 blocks. Block 51 still shows 0, since 5100 / 5120 is below 1, and block 52 is
    // the first to show 1.
    for (std::uint64_t n = 1; n <= blocks; ++n) {
        if (n > 1) {
            expected += "\b\b\b\b";
        }
        expected += PercentField(n * 8192, kSize);
    }
    EXPECT_EQ(fields, expected);
    // The expected text was made with PercentField itself, so this literal checks the width and
    // the blanks independently of it.
    EXPECT_EQ(fields.substr(0, 4), "  0%");
    EXPECT_EQ(fs::file_size(SwapFile()), kSize);
}

TEST_P(SwapWipeTest, OpenFailuresLeaveEverythingAlone) {
    MOUNT_OR_SKIP(MountTmpfs(1 << 20));
    const std::string content(4096, 'K');
    const std::string elsewhere = base_ + "/elsewhere";
    struct Case {
        const char* what;
        std::function<void()> make;
        bool holdOpen;
    };
    const Case cases[] = {
        {"missing", [] {}, false},
        {"read-only", [&] { WriteAll(SwapFile(), content, 0444); }, false},
        {"symbolic link to a file elsewhere",
         [&] {
             WriteAll(elsewhere, content, 0644);
             fs::create_symlink(elsewhere, SwapFile());
         },
         false},
        {"directory", [&] { fs::create_directory(SwapFile()); }, false},
        {"held open by another program", [&] { WriteAll(SwapFile(), content, 0644); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        int holder = c.holdOpen ? ::open(SwapFile().c_str(), O_RDONLY) : -1;

        RunResult result = Answer("y");
        ExpectCleanExit(result);
        const std::string why =
            fs::is_symlink(SwapFile()) ? ": a symbolic link is not followed (a hard link is)" : "";
        EXPECT_EQ(result.output, Prompt() + "Y\nError opening " + SwapFile() + why + "\n");

        if (holder >= 0) {
            ::close(holder);
        }
        if (fs::is_symlink(SwapFile())) {
            EXPECT_EQ(ReadWhole(elsewhere), content);
        } else if (fs::is_regular_file(SwapFile())) {
            EXPECT_EQ(ReadWhole(SwapFile()), content);
        }
        std::error_code ignored;
        fs::permissions(SwapFile(), fs::perms::owner_write, fs::perm_options::add, ignored);
        fs::remove_all(SwapFile(), ignored);
    }
}

TEST_P(SwapWipeTest, FullDeviceIsAShortWrite) {
    // A sparse swap file needs space as it is overwritten; this tmpfs has 256 KiB to give.
    MOUNT_OR_SKIP(MountTmpfs(256 << 10));
    // 512 blocks of 8192 bytes, of which about 32 fit into the free space, so the wipe stops at
    // about 6%.
    constexpr std::uint64_t kSize = 4u << 20;
    std::ofstream(SwapFile()).close();
    fs::resize_file(SwapFile(), kSize);
    ::chmod(SwapFile().c_str(), 0640);

    RunResult result = Answer("y");
    // A full device ends the program with code 0, unlike the other write errors, which end it with
    // their number.
    ExpectCleanExit(result);
    const std::string head = Prompt() + "Y\nWiping 4194304 bytes: ";
    const std::string tail = "%Error writing to " + SwapFile() + "\n";
    // Keeps the heading and the tail from overlapping, and the subtraction below from going under
    // zero.
    ASSERT_GE(result.output.size(), head.size() + tail.size());
    EXPECT_EQ(result.output.substr(0, head.size()), head);
    // The message follows the last percentage on its line; the wipe never got to 100.
    EXPECT_EQ(result.output.substr(result.output.size() - tail.size()), tail);
    EXPECT_EQ(result.output.find("100%"), std::string::npos);
    EXPECT_EQ(fs::file_size(SwapFile()), kSize);
    EXPECT_EQ(fs::status(SwapFile()).permissions(), fs::perms(0640));
}

TEST_P(SwapWipeTest, OtherWriteErrorsEndWithTheirNumber) {
    MOUNT_OR_SKIP(MountTmpfs(1 << 20));
    WriteAll(SwapFile(), std::string(24576, '\0'), 0644);
    RunOptions options;
    // A file size limit of one block: the second write fails with EFBIG.
    options.inChild = [] {
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are both one block. The limit and the ignored signal survive exec,
        // so the program inherits them. With SIGXFSZ left at its default the kernel would kill the
        // program instead of letting the write return EFBIG. As this runs in the child, the test
        // process keeps its own limits.
        rlimit limit = {8192, 8192};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    };
    RunResult result = Answer("y", options);
    ExpectCleanExit(result, EFBIG);
    // Here the percentage line is ended before the message, while on a full device the message
    // follows on the same line.
    EXPECT_EQ(result.output, Prompt() + "Y\nWiping 24576 bytes:  33%\nI/O error " +
                                 std::to_string(EFBIG) + ": Error writing to " + SwapFile() + " (" +
                                 std::strerror(EFBIG) + ")\n");
}

TEST_P(SwapWipeTest, ActiveSwapIsRefusedWithoutOpeningIt) {
    MOUNT_OR_SKIP(MountTmpfs(1 << 20));
    const std::string content(8192, 'S');
    const std::string alias = base_ + "/alias of drive";
    fs::create_directory_symlink(drive_, alias);
    const std::string otherSwap = base_ + "/other swap";
    WriteAll(otherSwap, content, 0600);
    const std::string heading = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";
    auto line = [](const std::string& name, const char* type) {
        return EscapeLikeTheKernel(name) + "\t" + type + "\t\t8\t\t0\t\t-2\n";
    };

    enum Expect { kRefused, kAsked, kTableError };
    struct Case {
        const char* what;
        std::string table;  // empty: the table's path is a directory
        Expect expect;
    };
    const Case cases[] = {
        {"listed by its own name", heading + line(SwapFile(), "file"), kRefused},
        {"listed through a link to its directory",
         heading + line("/dev/vdz9", "partition") + line(alias + "/386SPART.PAR", "file"),
         kRefused},
        {"only other swap listed",
         heading + line("/dev/vdz9", "partition") + line(otherSwap, "file"), kAsked},
        {"no swap at all", heading, kAsked},
        {"the table cannot be read", "", kTableError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(SwapFile(), content, 0644);
        const std::string table = base_ + "/swaps";
        std::error_code ignored;
        fs::remove_all(table, ignored);
        if (c.table.empty()) {
            fs::create_directory(table);
        } else {
            WriteAll(table, c.table, 0644);
        }
        RunOptions options;
        options.environment = {"TARNEL_SWAPS_TABLE=" + table};
        OpenWatch watch(SwapFile());

        if (c.expect == kRefused) {
            // Through pipes the end of the input is the key.
            RunResult result =
                Run({{"Press any key ...", GetParam() == Via::kTerminal ? "q" : ""}}, options);
            ExpectCleanExit(result);
            EXPECT_EQ(result.output,
                      kBanner + "Swap file is in use: cannot wipe swap file.\nPress any key ...\n");
        } else if (c.expect == kAsked) {
            RunResult result = Answer("n", options);
            ExpectCleanExit(result);
            EXPECT_EQ(result.output, Prompt() + "N\n");
        } else {
            RunResult result = Run({}, options);
            ExpectCleanExit(result, EISDIR);
            EXPECT_EQ(result.output, kBanner + "I/O error " + std::to_string(EISDIR) +
                                         ": Error reading the swaps table " + table + " (" +
                                         std::strerror(EISDIR) + ")\n");
        }
        EXPECT_FALSE(watch.Touched());
        EXPECT_EQ(ReadWhole(SwapFile()), content);
    }
}

TEST_P(SwapWipeTest, NewContentReachesTheDeviceKeepingLengthAndMode) {
    MOUNT_OR_SKIP(MountExt4Image());
    // A marker that keystream will not produce by chance, repeated over the whole file.
    const std::string marker = "<old swap data #";
    std::string content;
    while (content.size() < (1u << 20)) {
        content += marker;
    }
    WriteAll(SwapFile(), content, 0640);
    auto imageHoldsMarker = [&] { return ReadWhole(image_).find(marker) != std::string::npos; };
    UnmountImage();
    ASSERT_TRUE(imageHoldsMarker()) << "the image does not show the old content";
    ASSERT_TRUE(MountImage());

    RunResult result = Answer("y");
    ExpectCleanExit(result);
    EXPECT_NE(result.output.find("Wiping 1048576 bytes: "), std::string::npos) << result.output;
    UnmountImage();
    EXPECT_FALSE(imageHoldsMarker()) << "old content is still on the device";

    ASSERT_TRUE(MountImage());
    EXPECT_EQ(fs::file_size(SwapFile()), content.size());
    EXPECT_EQ(fs::status(SwapFile()).permissions(), fs::perms(0640));
}

// The names from ViaName become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Console, SwapWipeTest, ::testing::Values(Via::kTerminal, Via::kPipes),
                         [](const ::testing::TestParamInfo<Via>& run) {
                             return std::string(runner::ViaName(run.param));
                         });

// ---------------------------------------------------------------------------------------------

TEST(SwapWipeSteps, SwapFileLiesInTheRootOfTheMount) {
    // The root already ends with a slash and must not get a second one.
    EXPECT_EQ(SwapFileOnMount("/"), "/386SPART.PAR");
    EXPECT_EQ(SwapFileOnMount("/media/usb stick"), "/media/usb stick/386SPART.PAR");
}

TEST(SwapWipeSteps, PercentIsExactForAnyLength) {
    struct Case {
        std::uint64_t done;
        std::uint64_t size;
        const char* shown;
    };
    // Results are rounded down: 8192 of 24576 is 33.3 and shows 33, and one byte short of the end
    // still shows 99, so 100 appears only when all is done. In the large cases done x 100 would
    // pass 2^64 and wrap, giving a wrong percentage.
    const Case cases[] = {
        {8192, 24576, " 33%"},
        {24575, 24576, " 99%"},
        {24576, 24576, "100%"},
        {1, 41943040, "  0%"},
        // Sizes where done x 100 no longer fits in 64 bits.
        {(1ull << 62) + 8192, 1ull << 63, " 50%"},
        {~0ull - 1, ~0ull, " 99%"},
        {~0ull, ~0ull, "100%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PercentField(c.done, c.size), c.shown) << c.done << " of " << c.size;
    }
}

}  // namespace
}  // namespace tarnel
