// Signals of the terminal front end: Ctrl-C is Cancel, and the terminal and the private
// temporary files never outlive the process in a changed state.
//
// Promises:
// - After InstallSignalHandlers, SIGINT, SIGQUIT, SIGTERM and SIGHUP only record a cancel
//   request; the running job sees it at its next event pump and winds down through its own
//   cancel path. A second such signal while the first is still unanswered ends the process with
//   that signal's default action; the terminal's settings are put back and the registered paths
//   and the pending files of platform/pending_files.h removed first.
// - While the terminal is held without echo (RegisterTerminalMode), a stop (Ctrl-Z) gives the
//   terminal its own settings back and SIGCONT takes echo away again.
// - The handlers are installed without SA_RESTART, so a blocking read of the terminal returns
//   EINTR on Ctrl-C.
// - Everything a handler touches is a plain flag, a fixed buffer or an async-signal-safe call.
// Needs: POSIX signals and termios.
#pragma once

#include <termios.h>

namespace tarnel::cli {

// main() only; tests call RequestCancel instead.
void InstallSignalHandlers();

// Records a cancel request, as Ctrl-C does; from any thread.
void RequestCancel() noexcept;
bool CancelRequested() noexcept;
// true when a request was pending; it is answered (cleared) by this call.
bool TakeCancelRequest() noexcept;

// The terminal fd and the settings to restore (its own) and to keep (without echo) while a
// password is typed; Unregister once they are restored.
void RegisterTerminalMode(int fd, const termios& own, const termios& active) noexcept;
void UnregisterTerminalMode() noexcept;

// Paths removed (unlink, then rmdir for directories) if the process ends by a signal, in the
// reverse order of registration. At most 8; each at most 4095 bytes.
void RegisterCleanupPath(const char* path) noexcept;
void UnregisterCleanupPath(const char* path) noexcept;

}  // namespace tarnel::cli
