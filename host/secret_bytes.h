// SecretBytes: a byte buffer for passwords that zero-fills every buffer it has used.
//
// Promises: the bytes live in pages of their own, locked in memory where the limit allows and
// excluded from core dumps (platform/process_guard.h); they are wiped (in a way the compiler may
// not remove) when the buffer is cleared, grows, is moved from or destroyed; it is move-only, so
// no stray copy is made by accident. The bytes are raw (UTF-8 as typed), no terminator is kept.
// Throws std::bad_alloc when no pages can be mapped.
// Needs: platform/process_guard.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarnel {

class SecretBytes {
  public:
    SecretBytes() = default;
    explicit SecretBytes(std::string_view text);
    SecretBytes(const std::uint8_t* bytes, std::size_t count);
    ~SecretBytes();

    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    const std::uint8_t* data() const noexcept { return bytes_; }
    std::uint8_t* data() noexcept { return bytes_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::string_view view() const noexcept;

    void Assign(const std::uint8_t* bytes, std::size_t count);
    void Append(const std::uint8_t* bytes, std::size_t count);
    void Append(std::string_view text);
    // Zero-fills and releases the storage.
    void Clear() noexcept;

    friend bool operator==(const SecretBytes& a, std::string_view b) noexcept {
        return a.view() == b;
    }

  private:
    void Reserve(std::size_t capacity);

    std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace tarnel
