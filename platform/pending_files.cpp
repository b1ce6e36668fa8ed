#include "platform/pending_files.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace tarnel {

namespace {

struct PendingSlot {
    volatile sig_atomic_t used;
    int directory;
    char name[kMaxPendingName];
};
PendingSlot pending[kMaxPendingFiles];

constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE};
constexpr int kEndingSignalCount = sizeof(kEndingSignals) / sizeof(kEndingSignals[0]);
struct sigaction previousActions[kEndingSignalCount];

void OnEndingSignal(int signal) {
    RemovePendingFiles();
    for (int n = 0; n < kEndingSignalCount; ++n) {
        if (kEndingSignals[n] != signal) {
            continue;
        }
        const struct sigaction& previous = previousActions[n];
        if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            previous.sa_handler(signal);
            return;
        }
    }
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
}

}  // namespace

bool RegisterPendingFile(int directory, const char* name) noexcept {
    const std::size_t length = std::strlen(name);
    if (length >= static_cast<std::size_t>(kMaxPendingName)) {
        return false;
    }
    for (PendingSlot& slot : pending) {
        if (slot.used == 0) {
            slot.directory = directory;
            std::memcpy(slot.name, name, length + 1);
            slot.used = 1;
            return true;
        }
    }
    return false;
}

void UnregisterPendingFile(int directory, const char* name) noexcept {
    for (PendingSlot& slot : pending) {
        if (slot.used != 0 && slot.directory == directory && std::strcmp(slot.name, name) == 0) {
            slot.used = 0;
            return;
        }
    }
}

void RemovePendingFiles() noexcept {
    for (PendingSlot& slot : pending) {
        if (slot.used != 0) {
            ::unlinkat(slot.directory, slot.name, 0);
            slot.used = 0;
        }
    }
}

void RemovePendingFilesOnSignals() noexcept {
    for (int n = 0; n < kEndingSignalCount; ++n) {
        struct sigaction current = {};
        if (::sigaction(kEndingSignals[n], nullptr, &current) != 0 ||
            current.sa_handler == SIG_IGN || (current.sa_flags & SA_SIGINFO) != 0) {
            continue;
        }
        struct sigaction action = {};
        action.sa_handler = OnEndingSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(kEndingSignals[n], &action, &previousActions[n]);
    }
}

}  // namespace tarnel
