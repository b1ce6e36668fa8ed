// Buffered byte streams over a platform File for the armour writer, the armour reader and the
// split job: one system call per buffer instead of one per 66-byte line.
//
// BufferedOutput promises: bytes reach the file in order at the logical position; position()
// counts the bytes handed in, written or not yet. A failed write is sticky: from then on every
// Write and Flush returns false and nothing more is written, so a caller learns of the failure
// at the call during which it happened or at any later one, never not at all. Seek and Truncate
// flush first. A failure to position or cut the file throws IoError.
// BufferedInput promises: Fill(n) makes at least n bytes (at most kCapacity) available at the
// logical position unless the file ends first; data()/available() show them without consuming;
// Seek within the buffered range keeps the buffer. A read error throws IoError.
// Needs: platform/file.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/file.h"

namespace tarnel {

class BufferedOutput {
  public:
    static constexpr std::size_t kCapacity = 66 * 1000;  // whole armour lines

    BufferedOutput();
    // Writes go to file from position on; the file must stand at position.
    void Attach(File* file, std::uint64_t position) noexcept;
    void Detach() noexcept;
    bool attached() const noexcept { return file_ != nullptr; }

    [[nodiscard]] bool Write(const void* data, std::size_t count) noexcept;
    [[nodiscard]] bool Flush() noexcept;
    // Flushes, then positions the file; false when the pending bytes could not be written.
    [[nodiscard]] bool Seek(std::uint64_t position);
    // Flushes, cuts the file to size and positions it there.
    [[nodiscard]] bool Truncate(std::uint64_t size);

    std::uint64_t position() const noexcept { return position_; }
    bool failed() const noexcept { return error_ != 0; }
    int error() const noexcept { return error_; }

  private:
    File* file_ = nullptr;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t used_ = 0;
    std::uint64_t position_ = 0;
    int error_ = 0;
};

class BufferedInput {
  public:
    static constexpr std::size_t kCapacity = 16 * 1024;

    BufferedInput();
    void Attach(File* file, std::uint64_t position) noexcept;
    void Detach() noexcept;
    bool attached() const noexcept { return file_ != nullptr; }

    // Returns the bytes now available (fewer than want only at the end of the file).
    [[nodiscard]] std::size_t Fill(std::size_t want);
    const std::uint8_t* data() const noexcept { return buffer_.get() + start_; }
    std::size_t available() const noexcept { return end_ - start_; }
    void Consume(std::size_t count) noexcept;
    bool AtEnd() { return Fill(1) == 0; }

    std::uint64_t position() const noexcept { return position_; }
    void Seek(std::uint64_t position);

  private:
    File* file_ = nullptr;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    std::uint64_t position_ = 0;  // file offset of buffer_[start_]
};

}  // namespace tarnel
