#include "platform/console.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarnel {

namespace {

// Signals that end a program by default; the terminal must not be left raw behind them.
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGABRT};
constexpr int kEndingSignalCount = sizeof(kEndingSignals) / sizeof(kEndingSignals[0]);

struct ConsoleState {
    termios saved = {};
    termios raw = {};
    bool open = false;
    bool isTerminal = false;
    bool atexitRegistered = false;
    bool ended = false;
    bool installed[kEndingSignalCount] = {};
    struct sigaction previous[kEndingSignalCount] = {};
    bool stopInstalled = false;
    struct sigaction previousStop = {};
};

ConsoleState state;
// Read by the signal handlers: the terminal is in raw mode now.
volatile sig_atomic_t rawActive = 0;

void MakeRaw(termios& settings) noexcept {
    // Raw input without echo; ISIG stays, so Ctrl-C and Ctrl-Z keep working.
    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN);
    // Keys as typed: Enter stays CR, all eight bits arrive, Ctrl-S and Ctrl-Q are keys.
    settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP | IXON);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
}

void RestoreTerminal(int when) noexcept {
    if (rawActive) {
        ::tcsetattr(STDIN_FILENO, when, &state.saved);
        rawActive = 0;
    }
}

void RestoreAtExit() {
    RestoreTerminal(TCSANOW);
}

void SetDisposition(int signal, void (*handler)(int)) noexcept {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

void Unblock(int signal) noexcept {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void OnEndingSignal(int signal) {
    int savedErrno = errno;
    RestoreTerminal(TCSANOW);
    // Only signals whose action was the default get this handler, so the default ends the
    // program now.
    SetDisposition(signal, SIG_DFL);
    Unblock(signal);
    ::raise(signal);
    errno = savedErrno;
}

void OnStop(int signal);

void InstallStopHandler() noexcept {
    struct sigaction action = {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTSTP, &action, nullptr);
}

void OnStop(int signal) {
    int savedErrno = errno;
    bool wasRaw = rawActive != 0;
    RestoreTerminal(TCSANOW);
    SetDisposition(signal, SIG_DFL);
    Unblock(signal);
    ::raise(signal);
    // Continued: the shell may have changed the terminal meanwhile, so take its settings anew.
    InstallStopHandler();
    if (wasRaw && ::tcgetattr(STDIN_FILENO, &state.saved) == 0) {
        state.raw = state.saved;
        MakeRaw(state.raw);
        if (::tcsetattr(STDIN_FILENO, TCSANOW, &state.raw) == 0) {
            rawActive = 1;
        }
    }
    errno = savedErrno;
}

void InstallHandlers() noexcept {
    for (int n = 0; n < kEndingSignalCount; ++n) {
        struct sigaction current = {};
        if (::sigaction(kEndingSignals[n], nullptr, &current) != 0 ||
            current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO) != 0) {
            continue;  // ignored or handled by the program: leave it alone
        }
        struct sigaction action = {};
        action.sa_handler = OnEndingSignal;
        sigemptyset(&action.sa_mask);
        if (::sigaction(kEndingSignals[n], &action, &state.previous[n]) == 0) {
            state.installed[n] = true;
        }
    }
    struct sigaction current = {};
    if (::sigaction(SIGTSTP, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
        (current.sa_flags & SA_SIGINFO) == 0) {
        state.previousStop = current;
        InstallStopHandler();
        state.stopInstalled = true;
    }
}

void RemoveHandlers() noexcept {
    for (int n = 0; n < kEndingSignalCount; ++n) {
        if (state.installed[n]) {
            ::sigaction(kEndingSignals[n], &state.previous[n], nullptr);
            state.installed[n] = false;
        }
    }
    if (state.stopInstalled) {
        ::sigaction(SIGTSTP, &state.previousStop, nullptr);
        state.stopInstalled = false;
    }
}

}  // namespace

bool ConsoleOpen() noexcept {
    if (state.open) {
        return true;
    }
    state.open = true;
    state.ended = false;
    state.isTerminal = ::isatty(STDIN_FILENO) == 1;
    if (!state.isTerminal) {
        return true;
    }
    if (::tcgetattr(STDIN_FILENO, &state.saved) != 0) {
        return false;
    }
    state.raw = state.saved;
    MakeRaw(state.raw);

    if (!state.atexitRegistered) {
        state.atexitRegistered = std::atexit(RestoreAtExit) == 0;
    }
    InstallHandlers();
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &state.raw) != 0) {
        RemoveHandlers();
        return false;
    }
    rawActive = 1;
    return true;
}

void ConsoleClose() noexcept {
    if (!state.open) {
        return;
    }
    RestoreTerminal(TCSADRAIN);
    RemoveHandlers();
    state.open = false;
}

bool ConsoleIsTerminal() noexcept {
    return state.open ? state.isTerminal : ::isatty(STDIN_FILENO) == 1;
}

int ConsoleReadKey() noexcept {
    if (state.ended) {
        return kConsoleEndOfInput;
    }
    for (;;) {
        unsigned char byte = 0;
        ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got == 1) {
            return byte;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Someone left standard input non-blocking: wait for the key instead of failing.
            pollfd waitFor = {STDIN_FILENO, POLLIN, 0};
            ::poll(&waitFor, 1, -1);
            continue;
        }
        state.ended = true;
        return kConsoleEndOfInput;
    }
}

void ConsoleWriteBytes(const char* bytes, std::size_t count) noexcept {
    while (count > 0) {
        ssize_t put = ::write(STDOUT_FILENO, bytes, count);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return;  // nowhere to show it; the program's result does not depend on the screen
        }
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
}

void ConsoleWrite(const char* text) noexcept {
    ConsoleWriteBytes(text, std::strlen(text));
}

void ConsoleWriteChar(char c) noexcept {
    ConsoleWriteBytes(&c, 1);
}

void ConsoleEndLine() noexcept {
    ConsoleWriteChar('\n');
}

void ConsoleBackspace(std::size_t count) noexcept {
    static const char kBackspaces[] = "\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b";
    while (count > 0) {
        std::size_t now = count < sizeof kBackspaces - 1 ? count : sizeof kBackspaces - 1;
        ConsoleWriteBytes(kBackspaces, now);
        count -= now;
    }
}

void ConsoleMoveToColumn(unsigned column) noexcept {
    ConsoleWriteChar('\r');
    if (column > 0) {
        char sequence[16];
        int length = std::snprintf(sequence, sizeof sequence, "\x1b[%uC", column);
        if (length > 0) {
            ConsoleWriteBytes(sequence, static_cast<std::size_t>(length));
        }
    }
}

void ConsoleClearToEndOfLine() noexcept {
    ConsoleWrite("\x1b[K");
}

void ConsoleSaveCursor() noexcept {
    ConsoleWrite(
        "\x1b"
        "7");
}

void ConsoleRestoreCursor() noexcept {
    ConsoleWrite(
        "\x1b"
        "8");
}

}  // namespace tarnel
