#include "cli/signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/pending_files.h"

namespace tarnel::cli {

namespace {

constexpr int kMaxCleanupPaths = 8;
constexpr int kMaxPath = 4096;

// Set by the handlers and by RequestCancel on any thread; lock-free, so signal-safe.
std::atomic<int> cancelRequested{0};
static_assert(std::atomic<int>::is_always_lock_free);

volatile sig_atomic_t terminalFd = -1;
termios terminalOwn;
termios terminalActive;

char cleanupPaths[kMaxCleanupPaths][kMaxPath];
volatile sig_atomic_t cleanupUsed[kMaxCleanupPaths];

void RestoreAndCleanUp() noexcept {
    const int fd = terminalFd;
    if (fd >= 0) {
        ::tcsetattr(fd, TCSANOW, &terminalOwn);
    }
    RemovePendingFiles();
    for (int i = kMaxCleanupPaths - 1; i >= 0; --i) {
        if (cleanupUsed[i] != 0) {
            if (::unlink(cleanupPaths[i]) != 0) {
                ::rmdir(cleanupPaths[i]);
            }
        }
    }
}

void DieBy(int signal) noexcept {
    RestoreAndCleanUp();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void OnCancelSignal(int signal) {
    if (cancelRequested != 0) {
        DieBy(signal);
        return;
    }
    cancelRequested = 1;
}

void OnStop(int) {
    const int saved = errno;
    const int fd = terminalFd;
    if (fd >= 0) {
        ::tcsetattr(fd, TCSANOW, &terminalOwn);
    }
    ::signal(SIGTSTP, SIG_DFL);
    ::raise(SIGTSTP);
    // Running again after SIGCONT.
    struct sigaction action = {};
    action.sa_handler = &OnStop;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTSTP, &action, nullptr);
    if (terminalFd >= 0) {
        ::tcsetattr(terminalFd, TCSANOW, &terminalActive);
    }
    errno = saved;
}

void Install(int signal, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a terminal read returns EINTR
    ::sigaction(signal, &action, nullptr);
}

}  // namespace

void InstallSignalHandlers() {
    Install(SIGINT, &OnCancelSignal);
    Install(SIGTERM, &OnCancelSignal);
    Install(SIGHUP, &OnCancelSignal);
    Install(SIGQUIT, &OnCancelSignal);
    Install(SIGTSTP, &OnStop);
}

void RequestCancel() noexcept {
    cancelRequested = 1;
}

bool CancelRequested() noexcept {
    return cancelRequested != 0;
}

bool TakeCancelRequest() noexcept {
    // Asked after every line or block of a job: a plain load while nothing is pending, the
    // locked exchange only when there is something to take.
    return cancelRequested.load(std::memory_order_relaxed) != 0 && cancelRequested.exchange(0) != 0;
}

void RegisterTerminalMode(int fd, const termios& own, const termios& active) noexcept {
    terminalFd = -1;
    terminalOwn = own;
    terminalActive = active;
    terminalFd = fd;
}

void UnregisterTerminalMode() noexcept {
    terminalFd = -1;
}

void RegisterCleanupPath(const char* path) noexcept {
    const std::size_t length = std::strlen(path);
    if (length >= kMaxPath) {
        return;
    }
    for (int i = 0; i < kMaxCleanupPaths; ++i) {
        if (cleanupUsed[i] == 0) {
            std::memcpy(cleanupPaths[i], path, length + 1);
            cleanupUsed[i] = 1;
            return;
        }
    }
}

void UnregisterCleanupPath(const char* path) noexcept {
    for (int i = kMaxCleanupPaths - 1; i >= 0; --i) {
        if (cleanupUsed[i] != 0 && std::strcmp(cleanupPaths[i], path) == 0) {
            cleanupUsed[i] = 0;
            return;
        }
    }
}

}  // namespace tarnel::cli
