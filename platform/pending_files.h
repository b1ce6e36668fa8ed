// Named temporary files that must not outlive the process: a fixed table that a signal handler
// can empty.
//
// Promises:
// - RegisterPendingFile keeps (directory descriptor, name) in one of kMaxPendingFiles slots
//   without allocating; RemovePendingFiles unlinks every registered name relative to its
//   directory and is async-signal-safe, so the handlers of every program call it before the
//   process ends by a signal.
// - RemovePendingFilesOnSignals, for programs without handlers of their own (tarnel2, trnsfx),
//   installs one for SIGINT, SIGQUIT, SIGTERM, SIGHUP and SIGPIPE that removes the pending files
//   and then lets the signal take its course as before: a handler that was already installed,
//   or the default action. Signals that are ignored stay ignored.
// Needs: POSIX. No heap, no exceptions: the self-extracting stub links it.
#pragma once

namespace tarnel {

inline constexpr int kMaxPendingFiles = 8;
inline constexpr int kMaxPendingName = 40;  // with the terminating NUL

// false when the table is full or the name too long (the caller goes on; only a signal would
// then leave the file behind).
[[nodiscard]] bool RegisterPendingFile(int directory, const char* name) noexcept;
void UnregisterPendingFile(int directory, const char* name) noexcept;
void RemovePendingFiles() noexcept;

void RemovePendingFilesOnSignals() noexcept;

}  // namespace tarnel
