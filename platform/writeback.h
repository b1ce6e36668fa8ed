// Getting what a wipe wrote to its place on the device.
// - StartWriteback asks the kernel to start writing a range of a file's dirty pages to the
//   device now, without waiting for it, so that a long overwrite keeps the device busy while the
//   next blocks are made, and the sync at the end of a pass has little left to wait for.
// - CheckpointJournal asks a journalling filesystem (ext4) to write the blocks that so far sit
//   only in its journal to their own places. A file's extent blocks are such blocks: freed
//   before that, they would never be written where they lie, and what that place held before
//   would stay there.
//
// - EraseJournal does the same and then overwrites the whole journal with zeros (the
//   checkpoint's zero-out flag), so that no copy of a block the journal once carried (file data
//   under data=journal, inline data, directory blocks) stays there.
//
// Promises: StartWriteback and CheckpointJournal are hints only; neither reports, and neither
// replaces the fsync that commits a pass. Filesystems without writeback or journal ignore them;
// the checkpoint needs root and is skipped silently without it. EraseJournal says what came of
// it; it never throws.
// Needs: Linux sync_file_range(2), the ext4 checkpoint ioctl (Linux 5.13).
#pragma once

#include <cstdint>

namespace tarnel {

void StartWriteback(int fd, std::uint64_t offset, std::uint64_t length) noexcept;
// Drops the file's clean cached pages (after an fsync: all of them), so that the next reads
// come from the device (posix_fadvise DONTNEED; a hint, where the filesystem has a device).
void DropCachedPages(int fd) noexcept;
void CheckpointJournal(int fd) noexcept;

enum class JournalErase {
    Erased,        // the journal was written out and zeroed
    NoJournal,     // not an ext2/3/4 filesystem, or one without a journal
    NotPermitted,  // it needs root (CAP_SYS_ADMIN)
    Unsupported,   // an ext4 journal that this kernel cannot zero (before Linux 5.13)
    Failed,        // the kernel tried and reported an error
};
// fd: any open file or directory of the filesystem.
[[nodiscard]] JournalErase EraseJournal(int fd) noexcept;
// What EraseJournal would come to, without doing it (the checkpoint's dry run).
[[nodiscard]] JournalErase ProbeJournalErase(int fd) noexcept;

// Writes every dirty page of the filesystem of fd (any open file or directory on it) to the
// device, commits its journal and flushes the device's cache (syncfs), where that is known to
// make the data of every file on it durable and to report a failed write of any of them: ext2/3/4,
// XFS, Btrfs and F2FS, from Linux 5.8. 0: done, nothing failed. ENOTSUP elsewhere (nothing was
// done); another errno: some page of the filesystem, of this process's files or another's, could
// not be written. One call stands for the fsync of many files at the cost of one.
int SyncFilesystem(int fd) noexcept;

// Tells the device which blocks of the filesystem of fd are free (FITRIM over all of it), so
// that an SSD or a thinly provisioned device may erase them. errno (0 = done; EOPNOTSUPP where
// the device cannot discard, EPERM without root); trimmed: the bytes the filesystem reported.
[[nodiscard]] int TrimFreeSpace(int fd, std::uint64_t& trimmed) noexcept;

}  // namespace tarnel
