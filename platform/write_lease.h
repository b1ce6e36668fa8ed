// WriteLease: holding a file against every other opener for as long as a job needs it. While
// the lease is held, the kernel makes any other open of the file (by any process) wait until
// the lease is released, or until the system's lease-break time (/proc/sys/fs/lease-break-time,
// 45 s by default) has passed, after which the kernel takes the lease away.
//
// Promises: the constructor takes a write lease (F_SETLEASE F_WRLCK) on fd, which is granted
// only when no other open file description refers to the file; held() says whether it was.
// SIGIO, which announces an opener, is ignored from construction to destruction and then set
// back. The lease must be released (Release() or the destructor) while fd is still open.
// stillHeld() asks the kernel whether the lease is still whole (no opener is waiting to
// break it, none has broken it). The destructor releases the lease. Never throws.
// Needs: Linux (F_SETLEASE, F_GETLEASE); the owner of the file or CAP_LEASE, and a filesystem
// with leases (not NFS), else held() is false and nothing is held.
#pragma once

#include <signal.h>

namespace tarnel {

class WriteLease {
  public:
    explicit WriteLease(int fd) noexcept;
    ~WriteLease();
    WriteLease(const WriteLease&) = delete;
    WriteLease& operator=(const WriteLease&) = delete;

    bool held() const noexcept { return held_; }
    // The errno of the refused lease: EAGAIN when another description is open, EACCES or
    // EINVAL when leases are not to be had here; 0 when held.
    int error() const noexcept { return error_; }
    bool stillHeld() const noexcept;
    // Gives the lease up now (before the descriptor is closed); the destructor then does not.
    void Release() noexcept;

  private:
    int fd_;
    bool held_ = false;
    int error_ = 0;
    struct sigaction previous_ = {};
};

}  // namespace tarnel
