// Whether a file shares its blocks with another file (a reflinked copy, a snapshot), so that an
// overwrite in place cannot reach the blocks that held its old data.
//
// Promises: asks the filesystem for the file's extent map (FIEMAP) and answers true when any
// extent is marked shared. A filesystem that keeps no extent map, or a file that cannot be
// opened, answers false: the test never refuses anything, it only feeds a warning.
// IsHoleUpTo answers true when no byte of [from, to) of the open file has data on the device
// (SEEK_DATA finds none there): writing into that range would give the file a block it had
// not. Where the filesystem cannot tell it answers false.
// HasInlineData and JournalsItsData read the inode's flags (FS_IOC_GETFLAGS); false where the
// filesystem has none.
// Needs: Linux FS_IOC_FIEMAP, SEEK_DATA, FS_IOC_GETFLAGS.
#pragma once

#include <cstdint>
#include <vector>

namespace tarnel {

bool HasSharedExtents(const char* path) noexcept;
bool HasSharedExtentsFd(int fd) noexcept;
bool IsHoleUpTo(int fd, std::uint64_t from, std::uint64_t to) noexcept;

// A stretch [begin, end) of a file.
struct ByteRange {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};
// The stretches of [0, size) that hold data (SEEK_DATA, SEEK_HOLE), in order, so that a sparse
// file's holes can be left alone; the whole of [0, size) where the filesystem cannot tell.
// Moves the file offset. May throw std::bad_alloc.
std::vector<ByteRange> DataRanges(int fd, std::uint64_t size);
// The file's content lives in its inode (ext4 inline_data): it has no block, and no slack.
bool HasInlineData(int fd) noexcept;
// The file's data goes through the journal (the ext4 per-file journal-data flag).
bool JournalsItsData(int fd) noexcept;

}  // namespace tarnel
