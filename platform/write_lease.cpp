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
    if (held_) {
        ::fcntl(fd_, F_SETLEASE, F_UNLCK);
    }
    ::sigaction(SIGIO, &previous_, nullptr);
}

bool WriteLease::stillHeld() const noexcept {
    // While an opener breaks the lease, the kernel reports the type it is being broken to.
    return held_ && ::fcntl(fd_, F_GETLEASE) == F_WRLCK;
}

}  // namespace tarnel
