#include "sfx/extracted_file.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/dos_time.h"

namespace tarnel {

namespace {

// The temporary file a signal handler must remove; an async-signal-safe copy of its name.
char pendingTemporary[48];
volatile sig_atomic_t pendingSet = 0;

constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE};
constexpr int kEndingSignalCount = sizeof(kEndingSignals) / sizeof(kEndingSignals[0]);
struct sigaction previousActions[kEndingSignalCount];

void OnEndingSignal(int signal) {
    if (pendingSet) {
        ::unlink(pendingTemporary);
        pendingSet = 0;
    }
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

void SetPending(const char* path) {
    pendingSet = 0;
    if (path != nullptr) {
        std::memcpy(pendingTemporary, path, std::strlen(path) + 1);
        pendingSet = 1;
    }
}

}  // namespace

bool SfxNameExists(const char* name) noexcept {
    return PathExists(name);
}

int ExtractedFile::Create(const char* name) noexcept {
    Discard();
    FileStat existing;
    if (TryStatPath(name, existing, false) == 0) {
        if (existing.isDirectory()) {
            return EISDIR;
        }
        if (existing.isReadOnly()) {
            return kReadOnlyError;
        }
    }
    // A short name of its own rather than one built from the entry's name, which may already
    // use all 255 bytes a name can have.
    static unsigned counter = 0;
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        std::snprintf(temporary_, sizeof temporary_, ".trnsfx-%ld-%u.tmp",
                      static_cast<long>(::getpid()), counter++);
        error = handle_.CreateExclusive(temporary_);
    }
    if (error != 0) {
        temporary_[0] = '\0';
        return error;
    }
    target_ = name;
    SetPending(temporary_);
    return 0;
}

bool ExtractedFile::Write(const std::uint8_t* bytes, std::size_t count) noexcept {
    return handle_.Write(bytes, count).count == count;
}

void ExtractedFile::SetStamp(std::uint32_t fileStamp) noexcept {
    std::time_t moment = 0;
    if (DosStampToTime(fileStamp, moment)) {
        timespec when = {};
        when.tv_sec = moment;
        handle_.SetTimes(when, when);
    }
}

int ExtractedFile::Commit() noexcept {
    if (temporary_[0] == '\0') {
        return EBADF;
    }
    int error = handle_.Sync();
    const int closeError = handle_.Close();
    if (error == 0) {
        error = closeError;
    }
    if (error == 0) {
        error = TryRenameFile(temporary_, target_);
    }
    if (error != 0) {
        Discard();
        return error;
    }
    SetPending(nullptr);
    temporary_[0] = '\0';
    return 0;
}

void ExtractedFile::Discard() noexcept {
    handle_.Close();
    if (temporary_[0] != '\0') {
        TryRemoveFile(temporary_);
        SetPending(nullptr);
        temporary_[0] = '\0';
    }
}

void SfxRemoveTemporaryOnSignals() noexcept {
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
