// Terminal: the user's terminal, where tarnel asks its questions and reads passwords (the
// controlling terminal, so that prompts work while standard input carries an archive).
//
// Promises:
// - Lines are read in the terminal's own line mode (its editing keys work); the line end is
//   not returned. A password line is read with echo off and the terminal's settings are put
//   back before ReadSecretLine returns, whatever happens (see cli/signals.h for signals).
// - End of input (Ctrl-D) and a cancel request (Ctrl-C, which interrupts the read) end a read
//   with std::nullopt; the cancel request is answered by the read that it ended.
// - A password never passes through a std::string: it is read into SecretBytes and every
//   buffer that held it is wiped.
// Needs: POSIX termios; host/secret_bytes.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/secret_bytes.h"

namespace tarnel::cli {

class Terminal {
  public:
    // fd: a terminal open for reading and writing (not owned), or -1 for none.
    explicit Terminal(int fd = -1) noexcept : fd_(fd) {}

    bool available() const noexcept { return fd_ >= 0; }
    int fd() const noexcept { return fd_; }

    void Write(std::string_view text) const noexcept;
    std::optional<std::string> ReadLine(std::string_view prompt) const;
    std::optional<SecretBytes> ReadSecretLine(std::string_view prompt) const;

    // Opens the process's controlling terminal; -1 when there is none.
    static int OpenControllingTerminal() noexcept;

  private:
    // Bytes up to the line end into line; false at end of input or on cancel.
    bool ReadRawLine(SecretBytes& line) const;

    int fd_;
};

// Writes all of text to fd, retrying short writes and EINTR; false when fd stopped taking it.
bool WriteAll(int fd, std::string_view text) noexcept;

}  // namespace tarnel::cli
