#include "cli/terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "cli/signals.h"
#include "crypto/digest.h"

namespace tarnel::cli {

namespace {

// Settings back on every way out of a password read.
class EchoOff {
  public:
    explicit EchoOff(int fd) noexcept : fd_(fd) {
        if (::tcgetattr(fd_, &own_) != 0) {
            return;
        }
        termios quiet = own_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
        // The Enter that ends the password still moves to the next line.
        quiet.c_lflag |= ECHONL;
        RegisterTerminalMode(fd_, own_, quiet);
        if (::tcsetattr(fd_, TCSAFLUSH, &quiet) != 0) {
            UnregisterTerminalMode();
            return;
        }
        active_ = true;
    }
    ~EchoOff() {
        if (active_) {
            ::tcsetattr(fd_, TCSANOW, &own_);
            UnregisterTerminalMode();
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    int fd_;
    termios own_ = {};
    bool active_ = false;
};

}  // namespace

bool WriteAll(int fd, std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

int Terminal::OpenControllingTerminal() noexcept {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    if (::isatty(fd) == 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void Terminal::Write(std::string_view text) const noexcept {
    if (fd_ >= 0) {
        WriteAll(fd_, text);
    }
}

bool Terminal::ReadRawLine(SecretBytes& line) const {
    std::uint8_t byte = 0;
    for (;;) {
        // One byte at a time: nothing after the line end is taken from the terminal.
        const ssize_t n = ::read(fd_, &byte, 1);
        if (n < 0) {
            if (errno == EINTR) {
                if (TakeCancelRequest()) {
                    SecureZero(&byte, sizeof byte);
                    return false;
                }
                continue;
            }
            return false;
        }
        if (n == 0) {
            // Ctrl-D on an empty line, or the terminal went away.
            return false;
        }
        if (byte == '\n') {
            break;
        }
        line.Append(&byte, 1);
    }
    SecureZero(&byte, sizeof byte);
    if (!line.empty() && line.data()[line.size() - 1] == '\r') {
        SecretBytes trimmed(line.data(), line.size() - 1);
        line = std::move(trimmed);
    }
    return true;
}

std::optional<std::string> Terminal::ReadLine(std::string_view prompt) const {
    if (fd_ < 0) {
        return std::nullopt;
    }
    Write(prompt);
    SecretBytes line;
    if (!ReadRawLine(line)) {
        Write("\n");
        return std::nullopt;
    }
    return std::string(line.view());
}

std::optional<SecretBytes> Terminal::ReadSecretLine(std::string_view prompt) const {
    if (fd_ < 0) {
        return std::nullopt;
    }
    SecretBytes line;
    bool read = false;
    {
        // Echo goes off before the prompt shows, so that nothing typed after it is echoed or
        // flushed away.
        EchoOff quiet(fd_);
        Write(prompt);
        read = ReadRawLine(line);
    }
    if (!read) {
        Write("\n");
        return std::nullopt;
    }
    return line;
}

}  // namespace tarnel::cli
