#include "host/secret_bytes.h"

#include <cstring>
#include <new>
#include <utility>

#include "platform/process_guard.h"

namespace tarnel {

SecretBytes::SecretBytes(std::string_view text) {
    Append(text);
}

SecretBytes::SecretBytes(const std::uint8_t* bytes, std::size_t count) {
    Append(bytes, count);
}

SecretBytes::~SecretBytes() {
    Clear();
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        Clear();
        bytes_ = std::exchange(other.bytes_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

std::string_view SecretBytes::view() const noexcept {
    if (size_ == 0) {
        return {};
    }
    return {reinterpret_cast<const char*>(bytes_), size_};
}

void SecretBytes::Assign(const std::uint8_t* bytes, std::size_t count) {
    Clear();
    Append(bytes, count);
}

void SecretBytes::Append(const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) {
        return;
    }
    Reserve(size_ + count);
    std::memcpy(bytes_ + size_, bytes, count);
    size_ += count;
}

void SecretBytes::Append(std::string_view text) {
    Append(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void SecretBytes::Clear() noexcept {
    ReleaseSecretPages(bytes_, capacity_);
    bytes_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

void SecretBytes::Reserve(std::size_t capacity) {
    if (capacity <= capacity_) {
        return;
    }
    // Grow by hand: a reallocating container would leave the old bytes behind unwiped.
    std::size_t grown = capacity_ < 64 ? 64 : capacity_ * 2;
    if (grown < capacity) {
        grown = capacity;
    }
    auto* fresh = static_cast<std::uint8_t*>(AllocateSecretPages(grown));
    if (fresh == nullptr) {
        throw std::bad_alloc();
    }
    if (size_ > 0) {
        std::memcpy(fresh, bytes_, size_);
    }
    ReleaseSecretPages(bytes_, capacity_);
    bytes_ = fresh;
    capacity_ = grown;
}

}  // namespace tarnel
