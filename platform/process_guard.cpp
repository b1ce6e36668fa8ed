#include "platform/process_guard.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>

namespace tarnel {

namespace {

std::size_t PageSize() noexcept {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

std::size_t RoundUpToPages(std::size_t size) noexcept {
    const std::size_t page = PageSize();
    return size == 0 ? page : (size + page - 1) / page * page;
}

// Volatile stores: the compiler may not drop them although the pages are unmapped next.
void ZeroFill(void* data, std::size_t size) noexcept {
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = 0;
    }
}

}  // namespace

bool GuardProcess() noexcept {
    const rlimit none = {0, 0};
    const bool limited = ::setrlimit(RLIMIT_CORE, &none) == 0;
    const bool undumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return limited && undumpable;
}

void* AllocateSecretPages(std::size_t size) noexcept {
    const std::size_t length = RoundUpToPages(size);
    void* pages =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) {
        return nullptr;
    }
    (void)::madvise(pages, length, MADV_DONTDUMP);
    // Over RLIMIT_MEMLOCK the pages stay unlocked: still out of core files, only swappable.
    (void)::mlock(pages, length);
    return pages;
}

void ReleaseSecretPages(void* pages, std::size_t size) noexcept {
    if (pages == nullptr) {
        return;
    }
    const std::size_t length = RoundUpToPages(size);
    ZeroFill(pages, length);
    (void)::munlock(pages, length);
    (void)::munmap(pages, length);
}

void ProtectSecretStorage(void* data, std::size_t size) noexcept {
    const auto page = static_cast<std::uintptr_t>(PageSize());
    const auto first = reinterpret_cast<std::uintptr_t>(data) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size + page - 1) / page * page;
    void* start = reinterpret_cast<void*>(first);
    (void)::madvise(start, end - first, MADV_DONTDUMP);
    (void)::mlock(start, end - first);
}

}  // namespace tarnel
