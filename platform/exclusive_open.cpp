#include "platform/exclusive_open.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace tarnel {

bool HeldOpenElsewhere(int fd) noexcept {
    struct sigaction ignore = {};
    struct sigaction previous = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGIO, &ignore, &previous);
    bool held = false;
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    } else {
        // EACCES or EINVAL: leases are not to be had here, which tells nothing.
        held = errno == EAGAIN;
    }
    ::sigaction(SIGIO, &previous, nullptr);
    return held;
}

int OpenWriteExclusive(FileHandle& handle, const char* path, bool probeHeldOpen) noexcept {
    handle.Drop();
    // O_NONBLOCK: a FIFO put in the file's place fails at once instead of waiting for a reader.
    int fd = ::open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        if (error == EACCES && IsReadOnlyFile(path)) {
            return kReadOnlyError;
        }
        return error;
    }
    FileHandle opened(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return errno;
    }
    if (!S_ISREG(st.st_mode)) {
        return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    }
    // Root may open a read-only file for writing; the rule refuses it all the same.
    if ((st.st_mode & 0222) == 0) {
        return kReadOnlyError;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return errno;
    }
    if (probeHeldOpen && HeldOpenElsewhere(fd)) {
        return kHeldOpenError;
    }
    handle = std::move(opened);
    return 0;
}

}  // namespace tarnel
