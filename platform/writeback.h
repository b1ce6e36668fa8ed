// Early writeback: asks the kernel to start writing a range of a file's dirty pages to the
// device now, without waiting for it, so that a long overwrite keeps the device busy while the
// next blocks are made, and the sync at the end of a pass has little left to wait for.
//
// Promises: a hint only; it never blocks on the device, never reports, and does not replace
// the fsync that commits a pass. Filesystems without writeback (tmpfs) ignore it.
// Needs: Linux sync_file_range(2).
#pragma once

#include <cstdint>

namespace tarnel {

void StartWriteback(int fd, std::uint64_t offset, std::uint64_t length) noexcept;

}  // namespace tarnel
