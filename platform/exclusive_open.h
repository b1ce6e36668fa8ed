// The wipers' open of an existing file: for writing, as exclusively as this system allows.
//
// Promises: OpenWriteExclusive opens only a regular file, never through a symbolic link
// (O_NOFOLLOW), never truncating it, never blocking on a FIFO or device; it refuses a read-only
// file with kReadOnlyError (also for root) and a file that another process holds open with
// kHeldOpenError. The second is a best-effort probe: a write lease, granted only to the sole
// opener, is taken and released at once (SIGIO ignored meanwhile); where the filesystem cannot
// tell (no leases), the open succeeds. No lease is ever kept.
// Needs: Linux (F_SETLEASE).
#pragma once

#include <cerrno>

#include "platform/file.h"

namespace tarnel {

// The errno with which a file held open by another process is refused.
inline constexpr int kHeldOpenError = EBUSY;

// errno (0 = success); handle holds the file afterwards, or nothing on failure. Without
// probeHeldOpen the open is the same but the held-open probe is left out (a wiper reopening a
// file it has already probed, which must not fail because someone looked at the file since).
[[nodiscard]] int OpenWriteExclusive(FileHandle& handle, const char* path,
                                     bool probeHeldOpen = true) noexcept;

// True when the probe shows that another open file description refers to the file of fd.
[[nodiscard]] bool HeldOpenElsewhere(int fd) noexcept;

}  // namespace tarnel
