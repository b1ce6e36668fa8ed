// Getting what a wipe wrote to its place on the device.
// - StartWriteback asks the kernel to start writing a range of a file's dirty pages to the
//   device now, without waiting for it, so that a long overwrite keeps the device busy while the
//   next blocks are made, and the sync at the end of a pass has little left to wait for.
// - CheckpointJournal asks a journalling filesystem (ext4) to write the blocks that so far sit
//   only in its journal to their own places. A file's extent blocks are such blocks: freed
//   before that, they would never be written where they lie, and what that place held before
//   would stay there.
//
// Promises: hints only; neither reports, and neither replaces the fsync that commits a pass.
// Filesystems without writeback or journal ignore them; the checkpoint needs root and is
// skipped silently without it.
// Needs: Linux sync_file_range(2), the ext4 checkpoint ioctl (Linux 5.13).
#pragma once

#include <cstdint>

namespace tarnel {

void StartWriteback(int fd, std::uint64_t offset, std::uint64_t length) noexcept;
void CheckpointJournal(int fd) noexcept;

}  // namespace tarnel
