// Keeping secrets out of core files and swap: the process-wide settings every program makes at
// start, and pages for secret bytes.
//
// Promises:
// - GuardProcess() makes the process non-dumpable (no core file, no ptrace attach by other
//   users, /proc/<pid>/mem closed to them) and sets RLIMIT_CORE to 0, soft and hard, so that no
//   child or later exec brings core files back. It returns false when either call failed; the
//   programs go on (a container may forbid prctl), the other setting still holds.
// - SecretPages hands out whole anonymous pages, locked in memory where RLIMIT_MEMLOCK allows
//   (mlock; a refused lock is not an error) and excluded from core dumps (MADV_DONTDUMP). They
//   are zero-filled in a way the compiler cannot remove before they are unmapped.
// - Everything is noexcept and uses no heap: the self-extracting stub links it.
// Needs: Linux (prctl, mmap, mlock, madvise).
#pragma once

#include <cstddef>

namespace tarnel {

[[nodiscard]] bool GuardProcess() noexcept;

// Pages for secrets; nullptr when the system has no memory to map.
void* AllocateSecretPages(std::size_t size) noexcept;
// Zero-fills, unlocks and unmaps what AllocateSecretPages returned for the same size.
void ReleaseSecretPages(void* pages, std::size_t size) noexcept;
// Locks and excludes from dumps the pages that hold [data, data + size), where allowed. For
// secrets in fixed storage (static buffers of the stub); never undone.
void ProtectSecretStorage(void* data, std::size_t size) noexcept;

}  // namespace tarnel
