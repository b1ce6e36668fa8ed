// The console of the two console programs (the self-extracting stub and the swap-file wiper):
// single keys without echo from standard input, text and cursor moves to standard output.
//
// Promises:
// - ConsoleOpen() puts a terminal on standard input into raw mode without echo, keeping its
//   signals, so Ctrl-C still ends the program. The terminal's own settings come back on every
//   way out: ConsoleClose() (or the end of a ConsoleSession), exit(), a terminating signal
//   (SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGABRT: restored, then the signal's default
//   action) and a stop by Ctrl-Z (restored while stopped, raw again after SIGCONT).
// - When standard input is not a terminal, keys are its bytes, read one at a time so that
//   nothing beyond the key is consumed; the end of the input (or an error reading it) is
//   reported as kConsoleEndOfInput, again on every later call of the session, so the caller can
//   answer as the safest key.
// - Cursor moves are plain output sequences (backspace, carriage return, VT100 escapes) that
//   need no answer from the terminal; nothing here queries the cursor position.
// Needs: POSIX termios. No exceptions, no heap, no C++ library beyond the C library: the stub
// links this file.
#pragma once

#include <cstddef>

namespace tarnel {

// ConsoleReadKey's answer when standard input has ended.
inline constexpr int kConsoleEndOfInput = -1;

// Enter arrives as CR or LF, Backspace as BS or DEL, whatever the terminal's settings.
constexpr bool ConsoleIsEnter(int key) noexcept {
    return key == '\r' || key == '\n';
}
constexpr bool ConsoleIsBackspace(int key) noexcept {
    return key == 8 || key == 127;
}

// Takes the console: raw mode when standard input is a terminal. Returns false only when the
// terminal's settings could not be changed (keys then arrive as the terminal delivers them).
// Calling it while open does nothing.
[[nodiscard]] bool ConsoleOpen() noexcept;
// Gives the terminal back its settings; harmless when not open.
void ConsoleClose() noexcept;
// Standard input is a terminal (as found by the last ConsoleOpen, or now when not open).
bool ConsoleIsTerminal() noexcept;

// One key: a byte 0..255, or kConsoleEndOfInput.
[[nodiscard]] int ConsoleReadKey() noexcept;

// Output goes straight to standard output (no buffer to flush). A line end is "\n"; the
// terminal's own output processing turns it into CR LF.
void ConsoleWrite(const char* text) noexcept;
void ConsoleWriteBytes(const char* bytes, std::size_t count) noexcept;
void ConsoleWriteChar(char c) noexcept;
void ConsoleEndLine() noexcept;

// Cursor moves without answers: count backspaces; column 0-based on the current row (carriage
// return, then forward); clear from the cursor to the end of the line; save and restore.
void ConsoleBackspace(std::size_t count) noexcept;
void ConsoleMoveToColumn(unsigned column) noexcept;
void ConsoleClearToEndOfLine() noexcept;
void ConsoleSaveCursor() noexcept;
void ConsoleRestoreCursor() noexcept;

// Holds the console open for a scope.
class ConsoleSession {
  public:
    // A terminal that keeps its settings still delivers keys, only cooked and echoed: the
    // program goes on either way.
    ConsoleSession() noexcept { (void)ConsoleOpen(); }
    ~ConsoleSession() { ConsoleClose(); }
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;
};

}  // namespace tarnel
