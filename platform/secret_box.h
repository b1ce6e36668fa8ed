// SecretBox<T>: one object of a plain type (a key text, a key schedule) in pages of its own,
// locked in memory where the limit allows and left out of core dumps (platform/process_guard.h),
// and zero-filled when the box goes.
//
// Promises: the object is value-initialised; the box can be neither copied nor moved, so the
// secret has one home. Throws std::bad_alloc when no pages can be mapped.
// Needs: platform/process_guard.h. Not for the stub (it throws).
#pragma once

#include <new>
#include <type_traits>

#include "platform/process_guard.h"

namespace tarnel {

template <typename T>
class SecretBox {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "a secret is plain bytes: wiped, never destroyed");

  public:
    SecretBox() {
        void* pages = AllocateSecretPages(sizeof(T));
        if (pages == nullptr) {
            throw std::bad_alloc();
        }
        value_ = new (pages) T();
    }
    ~SecretBox() { ReleaseSecretPages(value_, sizeof(T)); }
    SecretBox(const SecretBox&) = delete;
    SecretBox& operator=(const SecretBox&) = delete;

    T& operator*() noexcept { return *value_; }
    const T& operator*() const noexcept { return *value_; }
    T* operator->() noexcept { return value_; }
    const T* operator->() const noexcept { return value_; }

  private:
    T* value_ = nullptr;
};

}  // namespace tarnel
