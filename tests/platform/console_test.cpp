#include "platform/console.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <compare>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tarnel {
namespace {

// Puts the read end of a pipe holding `bytes` (then closed) on standard input for a scope.
class StandardInputFromPipe {
  public:
    explicit StandardInputFromPipe(const std::string& bytes) {
        saved_ = ::dup(STDIN_FILENO);
        int ends[2];
        if (::pipe(ends) != 0) {
            return;
        }
        if (::write(ends[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            ADD_FAILURE() << "pipe too small";
        }
        ::close(ends[1]);
        ::dup2(ends[0], STDIN_FILENO);
        ::close(ends[0]);
    }
    ~StandardInputFromPipe() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }

  private:
    int saved_ = -1;
};

TEST(ConsoleWithoutTerminal, KeysAreSingleBytesUntilTheEndOfInput) {
    StandardInputFromPipe input(
        std::string("a\r\x7f\xe4"
                    "b",
                    5));
    ConsoleSession session;
    EXPECT_FALSE(ConsoleIsTerminal());
    EXPECT_EQ(ConsoleReadKey(), 'a');
    EXPECT_EQ(ConsoleReadKey(), '\r');
    EXPECT_EQ(ConsoleReadKey(), 127);
    EXPECT_EQ(ConsoleReadKey(), 0xe4);  // a byte, never a negative char
    // Nothing beyond the key is taken from the input.
    char next = 0;
    ASSERT_EQ(::read(STDIN_FILENO, &next, 1), 1);
    EXPECT_EQ(next, 'b');
    EXPECT_EQ(ConsoleReadKey(), kConsoleEndOfInput);
    EXPECT_EQ(ConsoleReadKey(), kConsoleEndOfInput);
}

TEST(ConsoleWithoutTerminal, EndOfInputLastsUntilTheNextSession) {
    {
        StandardInputFromPipe input("");
        ConsoleSession session;
        EXPECT_EQ(ConsoleReadKey(), kConsoleEndOfInput);
    }
    StandardInputFromPipe input("k");
    ConsoleSession session;
    EXPECT_EQ(ConsoleReadKey(), 'k');
}

TEST(ConsoleKeys, EnterAndBackspaceInEitherSpelling) {
    EXPECT_TRUE(ConsoleIsEnter('\r'));
    EXPECT_TRUE(ConsoleIsEnter('\n'));
    EXPECT_FALSE(ConsoleIsEnter(kConsoleEndOfInput));
    EXPECT_TRUE(ConsoleIsBackspace(8));
    EXPECT_TRUE(ConsoleIsBackspace(127));
    EXPECT_FALSE(ConsoleIsBackspace('h'));
}

// ---------------------------------------------------------------------------------------------
// In a terminal. The child takes the console; the test keeps the terminal's other side and an
// opening of its own, so the settings can be read after the child has gone.

struct TerminalTerms {
    tcflag_t iflag;
    tcflag_t lflag;
    cc_t vmin;
};

TerminalTerms TermsOf(int fd) {
    termios settings{};
    ::tcgetattr(fd, &settings);
    return {settings.c_iflag, settings.c_lflag, settings.c_cc[VMIN]};
}

bool SameTerms(const TerminalTerms& a, const TerminalTerms& b) {
    return a.iflag == b.iflag && a.lflag == b.lflag && a.vmin == b.vmin;
}

enum class Ending { kConsoleClose, kExit, kCtrlC, kTerminate, kCtrlBackslash };

class ConsoleInTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
            GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
        }
        original_ = TermsOf(slave_);
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) {
            ::close(master_);
            ::close(slave_);
        }
    }

    // The child opens the console, reports "raw", echoes one key as "key=N" and then ends as
    // told (or waits to be ended).
    void StartChild(Ending ending) {
        pid_ = ::fork();
        if (pid_ != 0) {
            return;
        }
        ::close(master_);
        ::login_tty(slave_);
        rlimit noCore = {0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        // What the terminal shows afterwards is the check.
        (void)ConsoleOpen();
        ConsoleWrite("raw\n");
        char line[32];
        std::snprintf(line, sizeof line, "key=%d\n", ConsoleReadKey());
        ConsoleWrite(line);
        if (ending == Ending::kConsoleClose) {
            ConsoleClose();
            ConsoleWrite("closed\n");
        } else if (ending == Ending::kExit) {
            std::exit(0);
        }
        ::pause();
        ::_exit(0);
    }

    bool WaitFor(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (output_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            pollfd wait = {master_, POLLIN, 0};
            if (::poll(&wait, 1, 100) > 0) {
                char block[256];
                ssize_t got = ::read(master_, block, sizeof block);
                if (got > 0) {
                    output_.append(block, static_cast<std::size_t>(got));
                }
            }
        }
        return true;
    }

    // The child's wait status; kills it and fails when it has not ended within 20 seconds.
    int WaitChild() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the child did not end";
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            ::usleep(10000);
        }
        pid_ = -1;
        return status;
    }

    void Type(const char* keys) {
        ASSERT_EQ(::write(master_, keys, std::strlen(keys)),
                  static_cast<ssize_t>(std::strlen(keys)));
    }

    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    TerminalTerms original_{};
    std::string output_;
};

TEST_F(ConsoleInTerminal, RawWithoutEchoButWithSignals) {
    StartChild(Ending::kCtrlC);
    ASSERT_TRUE(WaitFor("raw\r\n")) << output_;
    const TerminalTerms raw = TermsOf(slave_);
    EXPECT_EQ(raw.lflag & (ICANON | ECHO), 0u);
    EXPECT_NE(raw.lflag & ISIG, 0u);
    EXPECT_EQ(raw.iflag & ICRNL, 0u);
    EXPECT_EQ(raw.vmin, 1);
    // Enter arrives as the terminal sends it, at once, without a line to end it and unechoed.
    Type("\r");
    ASSERT_TRUE(WaitFor("key=13\r\n")) << output_;
    EXPECT_EQ(output_, "raw\r\nkey=13\r\n");
}

TEST_F(ConsoleInTerminal, SettingsComeBackOnEveryWayOut) {
    struct Case {
        const char* what;
        Ending ending;
        int signal;  // that ends the child, 0 when it lives or exits
    };
    const Case cases[] = {
        {"ConsoleClose", Ending::kConsoleClose, 0},   {"exit without closing", Ending::kExit, 0},
        {"Ctrl-C", Ending::kCtrlC, SIGINT},           {"SIGTERM", Ending::kTerminate, SIGTERM},
        {"Ctrl-\\", Ending::kCtrlBackslash, SIGQUIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        output_.clear();
        StartChild(c.ending);
        ASSERT_TRUE(WaitFor("raw\r\n")) << output_;
        ASSERT_FALSE(SameTerms(TermsOf(slave_), original_));
        Type("x");
        ASSERT_TRUE(WaitFor("key=120\r\n")) << output_;

        int status = 0;
        switch (c.ending) {
            case Ending::kConsoleClose:
                ASSERT_TRUE(WaitFor("closed")) << output_;
                break;
            case Ending::kExit:
                status = WaitChild();
                EXPECT_TRUE(WIFEXITED(status));
                break;
            case Ending::kCtrlC:
                Type("\x03");
                break;
            case Ending::kCtrlBackslash:
                Type("\x1c");
                break;
            case Ending::kTerminate:
                ::kill(pid_, SIGTERM);
                break;
        }
        if (c.signal != 0) {
            status = WaitChild();
            EXPECT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), c.signal);
        }
        EXPECT_TRUE(SameTerms(TermsOf(slave_), original_));
        TearDown();
        pid_ = -1;
        ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    }
}

}  // namespace
}  // namespace tarnel
