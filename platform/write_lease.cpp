#include "platform/write_lease.h"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>

namespace tarnel {

WriteLease::WriteLease(int fd) noexcept : fd_(fd) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGIO, &ignore, &previous_);
    if (::fcntl(fd_, F_SETLEASE, F_WRLCK) == 0) {
        held_ = true;
    } else {
        error_ = errno;
    }
}

WriteLease::~WriteLease() {
    Release();
    ::sigaction(SIGIO, &previous_, nullptr);
}

void WriteLease::Release() noexcept {
    if (held_) {
        ::fcntl(fd_, F_SETLEASE, F_UNLCK);
        held_ = false;
    }
}

bool WriteLease::stillHeld() const noexcept {
    // While an opener breaks the lease, the kernel reports the type it is being broken to.
    return held_ && ::fcntl(fd_, F_GETLEASE) == F_WRLCK;
}

}  // namespace tarnel
