#include "format/buffered_io.h"

#include <errno.h>

#include <cstring>

#include "platform/io_error.h"

namespace tarnel {

BufferedOutput::BufferedOutput() : buffer_(new std::uint8_t[kCapacity]) {}

void BufferedOutput::Attach(File* file, std::uint64_t position) noexcept {
    file_ = file;
    used_ = 0;
    position_ = position;
    error_ = 0;
}

void BufferedOutput::Detach() noexcept {
    file_ = nullptr;
    used_ = 0;
}

bool BufferedOutput::Flush() noexcept {
    if (error_ != 0) {
        used_ = 0;
        return false;
    }
    if (used_ == 0) {
        return true;
    }
    const std::size_t written = file_->Write(buffer_.get(), used_);
    if (written != used_) {
        error_ = file_->lastError() != 0 ? file_->lastError() : ENOSPC;
    }
    used_ = 0;
    return error_ == 0;
}

bool BufferedOutput::Write(const void* data, std::size_t count) noexcept {
    position_ += count;
    if (error_ != 0) {
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    bool ok = true;
    if (used_ + count > kCapacity) {
        ok = Flush();
        if (ok && count >= kCapacity) {
            const std::size_t written = file_->Write(bytes, count);
            if (written != count) {
                error_ = file_->lastError() != 0 ? file_->lastError() : ENOSPC;
            }
            return error_ == 0;
        }
    }
    if (!ok) {
        return false;
    }
    std::memcpy(buffer_.get() + used_, bytes, count);
    used_ += count;
    return true;
}

bool BufferedOutput::Seek(std::uint64_t position) {
    const bool ok = Flush();
    file_->Seek(position);
    position_ = position;
    return ok;
}

bool BufferedOutput::Truncate(std::uint64_t size) {
    const bool ok = Flush();
    file_->Truncate(size);
    file_->Seek(size);
    position_ = size;
    return ok;
}

// ---------------------------------------------------------------------------------------------

BufferedInput::BufferedInput() : buffer_(new std::uint8_t[kCapacity]) {}

void BufferedInput::Attach(File* file, std::uint64_t position) noexcept {
    file_ = file;
    start_ = end_ = 0;
    position_ = position;
}

void BufferedInput::Detach() noexcept {
    file_ = nullptr;
    start_ = end_ = 0;
}

std::size_t BufferedInput::Fill(std::size_t want) {
    if (want > kCapacity) {
        want = kCapacity;
    }
    if (available() >= want || file_ == nullptr) {
        return available();
    }
    if (start_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + start_, available());
        end_ -= start_;
        start_ = 0;
    }
    while (end_ < want) {
        const std::size_t n = file_->ReadSome(buffer_.get() + end_, kCapacity - end_);
        if (n == 0) {
            break;
        }
        end_ += n;
    }
    return available();
}

void BufferedInput::Consume(std::size_t count) noexcept {
    if (count > available()) {
        count = available();
    }
    start_ += count;
    position_ += count;
}

void BufferedInput::Seek(std::uint64_t position) {
    // start_ bytes before position_ are still in the buffer; keep them when seeking back
    // within it, as Decrypt does from entry to entry.
    const std::uint64_t bufferBegin = position_ - start_;
    const std::uint64_t bufferEnd = position_ + available();
    if (position >= bufferBegin && position <= bufferEnd) {
        start_ = static_cast<std::size_t>(position - bufferBegin);
        position_ = position;
        return;
    }
    file_->Seek(position);
    start_ = end_ = 0;
    position_ = position;
}

}  // namespace tarnel
