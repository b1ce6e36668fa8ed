// tarnel on a terminal: the program itself run through a pseudo-terminal (forkpty) for the
// password prompts, the questions and Ctrl-C; and the self-extracting archive it makes, run
// through plain pipes.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <compare>
#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "support/test_data.h"

namespace tarnel::testing_support {
namespace {

// One run of a program on a pseudo-terminal of its own, in the test's directory.
class PtyRun {
  public:
    // The argv entries borrow the characters of program and arguments, which outlive the exec
    // because the child works on its own copy of the caller's memory. The array is built before
    // the fork, so the child has nothing left to do but exec. The const_cast is needed because
    // execv takes pointers to non-const char.
    PtyRun(const std::string& program, const std::vector<std::string>& arguments) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        // A fixed size of 100 columns by 24 rows keeps the program's layout independent of the
        // window the tests are started from.
        winsize size = {};
        size.ws_col = 100;
        size.ws_row = 24;
        // forkpty makes the new terminal the child's standard input, output and error and its
        // controlling terminal. It returns 0 in the child, the child's id in the parent and -1 on
        // failure, which started() reports.
        pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
    }
    // A child that Wait() has already reaped must not be signalled, since its process id may by
    // then belong to another process. One still running, for instance after a failed assertion
    // left the test early, is killed and reaped here so that it does not outlive the test.
    ~PtyRun() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) {
            ::close(master_);
        }
    }
    PtyRun(const PtyRun&) = delete;
    PtyRun& operator=(const PtyRun&) = delete;

    bool started() const { return pid_ > 0; }

    // Reads until the output after the last match holds text.
    bool Expect(const std::string& text, int timeoutMs = 10000) {
        // The deadline covers the whole call, not each read, so a program that keeps printing
        // other text cannot stretch the wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // The search runs over everything collected since the last match, not just the newest
            // read, so a text that arrives in two pieces is still found.
            const std::size_t at = output_.find(text, matched_);
            if (at != std::string::npos) {
                // Moving past the match makes a second Expect of the same prompt wait for a second
                // prompt. After one "Enter password: " has matched, the next call cannot be
                // satisfied by that same text.
                matched_ = at + text.size();
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            // ReadSome also returns false when the program has gone, so a missing text fails at
            // once then instead of using up the timeout. The failure is recorded here, but the
            // test goes on unless the caller wraps the call in ASSERT_TRUE.
            if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) {
                ADD_FAILURE() << "no \"" << text << "\" in:\n" << output_;
                return false;
            }
        }
    }

    // Keys are written as a keyboard would give them, so Enter is "\r" and not "\n". A failed
    // ASSERT leaves this helper but not the test that called it.
    void Send(const std::string& keys) {
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // On Linux the master side reports the settings of the terminal the program sees, so the test
    // can look at them while the program waits at a prompt and also after it has ended. A failed
    // tcgetattr counts as echo off.
    bool EchoIsOn() const {
        termios settings = {};
        return ::tcgetattr(master_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    }

    // The exit status, -1 when the program did not end in time.
    int Wait(int timeoutMs = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            // Reading goes on while waiting, because a program whose output fills the terminal's
            // buffer would block and not reach its exit. The 50 ms limit also paces the loop while
            // there is no output.
            ReadSome(50);
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                // Output written just before the exit may still be in the terminal's buffer.
                // Draining it here makes output() complete for checks that a text is absent.
                while (ReadSome(50)) {
                }
                // A death by signal is given as 128 plus the signal's number, as shells do:
                // SIGINT, number 2, gives 130. A test that wants 1 after Ctrl-C therefore also
                // shows that the program ended by itself.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        return -1;
    }

    const std::string& output() const { return output_; }

  private:
    bool ReadSome(int timeoutMs) {
        pollfd poller = {master_, POLLIN, 0};
        // poll also returns a positive count on a hangup. The read below then fails, on Linux with
        // EIO, once the program's side is closed, and that ends the draining loop in Wait().
        if (::poll(&poller, 1, timeoutMs) <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    bool reaped_ = false;
    std::string output_;
    // Offset in output_ just past the last text Expect found. It does not move backwards, so
    // expected texts must be named in the order they appear.
    std::size_t matched_ = 0;
};

class TerminalTest : public CliTest {
  protected:
    // The base SetUp must come first: the names below are relative and have to land in the test's
    // directory. The phrase in pw is also the one typed at the prompts for archives made with -p
    // pw.
    void SetUp() override {
        CliTest::SetUp();
        WriteWholeFile("notes.txt", Letter(200));
        WriteWholeFile("pw", "correct horse battery\n");
        std::filesystem::create_directory("out");
    }

    // nullptr (and the test skipped) when no pseudo-terminal can be had.
    std::unique_ptr<PtyRun> Start(const std::vector<std::string>& arguments) {
        auto run = std::make_unique<PtyRun>(TarnelProgram(), arguments);
        // The half-made run is destroyed here, and with no child and no descriptor its destructor
        // does nothing.
        if (!run->started()) {
            return nullptr;
        }
        return run;
    }
};

// This has to be a macro because GTEST_SKIP returns from the function it stands in, which must be
// the test itself. The variable arguments let a braced list with commas through. It declares run
// in the enclosing scope, so a test with several runs gives each its own block, and leaving the
// block ends that program.
#define START_OR_SKIP(run, ...)                                                           \
    auto run = Start(__VA_ARGS__);                                                        \
    if (!run) {                                                                           \
        GTEST_SKIP() << "no pseudo-terminal can be had here (forkpty failed), so tarnel " \
                        "cannot be tried on a terminal";                                  \
    }

TEST_F(TerminalTest, PasswordsAreAskedWithoutEchoAndTheRulesAskAgain) {
    {
        // Without -p there is no password file, so the program has to prompt.
        START_OR_SKIP(run, {"encrypt", "-o", "a.trn", "notes.txt"});
        ASSERT_TRUE(run->Expect("Encryption Password\r\nEnter password: "));
        EXPECT_FALSE(run->EchoIsOn());
        // The length is judged after the confirmation: "short", with 5 characters, is asked for
        // twice before it is refused.
        run->Send("short\r");
        ASSERT_TRUE(run->Expect("Enter again to confirm: "));
        run->Send("short\r");
        ASSERT_TRUE(run->Expect("Password is less than 8 characters.\r\nEnter password: "));
        run->Send("long enough\r");
        ASSERT_TRUE(run->Expect("Enter again to confirm: "));
        // Only the case of the last letter differs, so the comparison must be exact. After a
        // mismatch both entries are asked for again, starting from the first.
        run->Send("long enougH\r");
        ASSERT_TRUE(run->Expect("Password mismatch, try again.\r\nEnter password: "));
        run->Send("long enough\r");
        ASSERT_TRUE(run->Expect("Enter again to confirm: "));
        run->Send("long enough\r");
        ASSERT_TRUE(run->Expect("1 file encrypted to A.TRN with the Blowfish algorithm."));
        EXPECT_EQ(run->Wait(), 0);
        // The program has ended by now, so this sees the settings it left behind.
        EXPECT_TRUE(run->EchoIsOn());
        // The whole output is searched from its beginning, including what Expect has already
        // passed over.
        EXPECT_EQ(run->output().find("long enough"), std::string::npos) << "password echoed";
        EXPECT_EQ(run->output().find("short"), std::string::npos) << "password echoed";
    }
    {
        START_OR_SKIP(run, {"decrypt", "-C", "out", "a.trn"});
        ASSERT_TRUE(run->Expect("A.TRN: Case sensitivity is ON\r\nEnter password: "));
        run->Send("long enough\r");
        ASSERT_TRUE(run->Expect("1 file decrypted."));
        EXPECT_EQ(run->Wait(), 0);
    }
    // Comparing inside EXPECT_TRUE keeps a failure short, where EXPECT_EQ would print both
    // contents in full.
    EXPECT_TRUE(ReadWholeFile("out/notes.txt") == Letter(200));
}

TEST_F(TerminalTest, QuestionsAreAskedOnTheTerminal) {
    // A file of the same name in the target directory is what makes decrypt ask.
    WriteWholeFile("out/notes.txt", "old");
    ASSERT_EQ(Run({"encrypt", "-p", "pw", "-f", "ascii", "-o", "a.asc", "notes.txt"}).status, 0);
    {
        START_OR_SKIP(run, {"decrypt", "-p", "pw", "-C", "out", "a.asc"});
        ASSERT_TRUE(
            run->Expect("notes.txt already exists.  Overwrite? (y)es, (n)o, (c)ancel, (a)ll: "));
        // A reply that is none of the choices counts neither as a yes nor as a no; the question is
        // put again.
        run->Send("maybe\r");
        ASSERT_TRUE(run->Expect("Overwrite? (y)es, (n)o, (c)ancel, (a)ll: "));
        run->Send("n\r");
        // A file kept by answering no counts as not extracted, so the run ends with status 1
        // although nothing failed.
        ASSERT_TRUE(run->Expect("0 files decrypted.\r\ntarnel: 1 of 1 file not extracted"));
        EXPECT_EQ(run->Wait(), 1);
    }
    EXPECT_EQ(ReadWholeFile("out/notes.txt"), "old");
    {
        // The split offer after an ASCII archive, and the split dialog with its proposal.
        START_OR_SKIP(run, {"encrypt", "-p", "pw", "-f", "ascii", "-o", "b.asc", "notes.txt"});
        ASSERT_TRUE(run->Expect("B.ASC contains "));
        ASSERT_TRUE(
            run->Expect(" lines of data.\r\nWould you like to split it for e-mail "
                        "delivery? (y)es, (n)o: "));
        run->Send("y\r");
        ASSERT_TRUE(run->Expect("Lines per file (1 to "));
        // At 100 lines a file the armour makes three parts, so b.T03 must exist and b.T04 must
        // not.
        run->Send("100\r");
        ASSERT_TRUE(
            run->Expect("B.ASC has been split into 3 files\r\nwith extensions of .T01 "
                        "through .T03"));
        EXPECT_EQ(run->Wait(), 0);
    }
    EXPECT_TRUE(std::filesystem::exists("b.T03"));
    EXPECT_FALSE(std::filesystem::exists("b.T04"));
}

// A wrong password typed on the terminal may be typed again, three tries in all; the headers
// of -H are read by Open, the rest by the decrypt job: both ask again.
TEST_F(TerminalTest, AWrongPasswordMayBeTypedAgainThreeTimesInAll) {
    ASSERT_EQ(Run({"encrypt", "-p", "pw", "-o", "a.trn", "notes.txt"}).status, 0);
    // With -H the headers are encrypted too, so even listing h.trn needs the password, while a.trn
    // can be listed without it.
    ASSERT_EQ(Run({"encrypt", "-H", "-p", "pw", "-o", "h.trn", "notes.txt"}).status, 0);
    for (const std::string archive : {"a.trn", "h.trn"}) {
        SCOPED_TRACE(archive);
        {
            // The second archive extracts the same notes.txt again, and --overwrite yes keeps that
            // from raising a question in the middle of the password dialogue.
            START_OR_SKIP(run, {"decrypt", "--overwrite", "yes", "-C", "out", archive});
            ASSERT_TRUE(run->Expect("Enter password: "));
            run->Send("wrong one\r");
            ASSERT_TRUE(run->Expect("tarnel: Password is incorrect\r\n"));
            ASSERT_TRUE(run->Expect("Enter password: "));
            run->Send("correct horse battery\r");
            ASSERT_TRUE(run->Expect("1 file decrypted."));
            EXPECT_EQ(run->Wait(), 0) << run->output();
        }
        {
            START_OR_SKIP(run, {"list", "--json", archive});
            if (archive == "h.trn") {
                for (int attempt = 0; attempt < 3; ++attempt) {
                    ASSERT_TRUE(run->Expect("Enter password: "));
                    run->Send("wrong one\r");
                    ASSERT_TRUE(run->Expect("tarnel: Password is incorrect\r\n"));
                }
                EXPECT_EQ(run->Wait(), 1);
                // The search starts at the last "incorrect", so it finds a prompt only if one
                // followed the third refusal. Wait() has drained the output by then, so a late
                // prompt would be seen too.
                EXPECT_EQ(run->output().find("Enter password: ", run->output().rfind("incorrect")),
                          std::string::npos)
                    << "asked a fourth time:\n"
                    << run->output();
            } else {
                // Without encrypted headers the listing needs no password.
                ASSERT_TRUE(run->Expect("\"name\": \"notes.txt\""));
                EXPECT_EQ(run->Wait(), 0);
            }
        }
    }
}

// An existing output file is replaced only after a Yes on the terminal.
TEST_F(TerminalTest, AnExistingOutputIsReplacedAfterAYes) {
    WriteWholeFile("a.trn", "old");
    {
        START_OR_SKIP(run, {"encrypt", "-p", "pw", "-o", "a.trn", "notes.txt"});
        ASSERT_TRUE(run->Expect("a.trn exists. Replace it? (y)es, (n)o: "));
        // A no leaves the old contents in place and ends with status 1, which the check after this
        // block confirms on the file itself.
        run->Send("n\r");
        EXPECT_EQ(run->Wait(), 1);
    }
    EXPECT_EQ(ReadWholeFile("a.trn"), "old");
    {
        START_OR_SKIP(run, {"encrypt", "-p", "pw", "-o", "a.trn", "notes.txt"});
        ASSERT_TRUE(run->Expect("a.trn exists. Replace it? (y)es, (n)o: "));
        run->Send("y\r");
        ASSERT_TRUE(run->Expect("1 file encrypted to A.TRN"));
        EXPECT_EQ(run->Wait(), 0);
    }
    EXPECT_NE(ReadWholeFile("a.trn"), "old");
}

// -q leaves the terminal to errors: no progress line, no summary.
TEST_F(TerminalTest, QuietShowsNeitherProgressNorSummary) {
    ASSERT_EQ(Run({"encrypt", "-p", "pw", "-o", "a.trn", "notes.txt"}).status, 0);
    {
        // The run without -q comes first to show that progress and summary do appear on this
        // terminal; otherwise the empty output below would prove nothing.
        START_OR_SKIP(run, {"decrypt", "-p", "pw", "-C", "out", "a.trn"});
        ASSERT_TRUE(run->Expect("Decrypting from A.TRN"));
        ASSERT_TRUE(run->Expect("1 file decrypted."));
        EXPECT_EQ(run->Wait(), 0);
    }
    {
        // The first run has left out/notes.txt behind, so without --overwrite yes this one would
        // stop to ask.
        START_OR_SKIP(run,
                      {"decrypt", "-q", "--overwrite", "yes", "-p", "pw", "-C", "out", "a.trn"});
        EXPECT_EQ(run->Wait(), 0);
        EXPECT_EQ(run->output(), "");
    }
    EXPECT_TRUE(ReadWholeFile("out/notes.txt") == Letter(200));
}

// Armour written to standard output is not offered for splitting: there is no file to split.
TEST_F(TerminalTest, ArmourOnStandardOutputIsNotOfferedForSplitting) {
    START_OR_SKIP(run, {"encrypt", "-p", "pw", "-f", "ascii", "-o", "-", "notes.txt"});
    ASSERT_TRUE(run->Expect("Begin TRNX04"));
    ASSERT_TRUE(run->Expect("End TRN"));
    EXPECT_EQ(run->Wait(), 0);
    // Standard output and the error stream share the one terminal, so an offer on either of them
    // would be found here.
    EXPECT_EQ(run->output().find("split"), std::string::npos) << run->output();
}

TEST_F(TerminalTest, CtrlCAtThePasswordPromptGivesTheTerminalBack) {
    START_OR_SKIP(run, {"encrypt", "-o", "a.trn", "notes.txt"});
    ASSERT_TRUE(run->Expect("Enter password: "));
    EXPECT_FALSE(run->EchoIsOn());
    // 0x03 is the byte the Ctrl-C key sends. It arrives while echo is off, so the last echo check
    // passes only if the settings were put back on this way out as well.
    run->Send("\x03");
    EXPECT_EQ(run->Wait(), 1);
    EXPECT_TRUE(run->EchoIsOn());
    EXPECT_FALSE(std::filesystem::exists("a.trn"));
}

TEST_F(TerminalTest, CtrlCDuringAJobIsCancel) {
    // A sparse file: quick to make, long enough to encrypt that the job is still running.
    {
        const int fd = ::open("big.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // 2000 MiB is 2,097,152,000 bytes, a little under 2 GiB. ftruncate sets the length without
        // writing any data, so the file takes next to no room.
        ASSERT_EQ(::ftruncate(fd, off_t{2000} * 1024 * 1024), 0);
        ::close(fd);
    }
    START_OR_SKIP(run, {"encrypt", "-p", "pw", "-o", "big.trn", "big.bin"});
    // Waiting for the opening bracket of the progress display makes sure that the interrupt
    // arrives during the job and not while the program is still starting.
    ASSERT_TRUE(run->Expect("Encrypting to BIG.TRN  big.bin  ["));
    run->Send("\x03");
    ASSERT_TRUE(run->Expect("Encryption cancelled"));
    EXPECT_EQ(run->Wait(), 1);
    EXPECT_TRUE(run->EchoIsOn());
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir())) {
        left.push_back(entry.path().filename().string());
    }
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared with a fixed list.
    std::sort(left.begin(), left.end());
    // No archive, no temporary file beside where it would have been.
    EXPECT_EQ(left, (std::vector<std::string>{"big.bin", "notes.txt", "out", "pw", "tmp"}));
}

// The self-extracting archive extracts itself: its stub asks for the password on its console.
TEST_F(TerminalTest, SelfExtractingArchiveExtractsWhatWasEncrypted) {
    // The contents are not kept in a variable but made again for the check at the end, which
    // relies on Noise giving the same bytes for the same length.
    WriteWholeFile("data.bin", Noise(30000));
    const CliRun made =
        Run({"encrypt", "-f", "sfx", "-z", "-p", "pw", "-o", "x.exe", "notes.txt", "data.bin"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.err.find("2 files encrypted to X.EXE with the Blowfish algorithm."),
              std::string::npos);
    ASSERT_EQ(::access("x.exe", X_OK), 0) << "the self-extracting file is not executable";

    // The originals lie in the current directory. Extracting into a directory of its own keeps the
    // final comparison from reading them instead of the extracted files.
    std::filesystem::create_directory("run");
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    const pid_t pid = ::fork();
    // The child takes its input from the pipe and drops its standard output. It leaves through
    // _exit with 126 or 127 if chdir or exec fails, so that it does not run on into the rest of
    // the test, and either status fails the check below.
    if (pid == 0) {
        ::dup2(input[0], 0);
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::close(input[1]);
        if (::chdir("run") != 0) {
            ::_exit(126);
        }
        ::execl("../x.exe", "x.exe", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(input[0]);
    // There is no terminal here to turn "\r" into a line end, so the line ends in "\n". The text
    // is far smaller than a pipe's buffer, so the write does not wait for the child to read;
    // closing the pipe afterwards means a further prompt would meet end of file instead of
    // hanging.
    const std::string keys = "correct horse battery\n";
    ASSERT_EQ(::write(input[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    ::close(input[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(ReadWholeFile("run/notes.txt") == Letter(200));
    EXPECT_TRUE(ReadWholeFile("run/data.bin") == Noise(30000));
}

}  // namespace
}  // namespace tarnel::testing_support
