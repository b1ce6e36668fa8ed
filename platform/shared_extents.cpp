#include "platform/shared_extents.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tarnel {

namespace {

constexpr unsigned kExtentsPerCall = 64;

// struct fiemap ends in a flexible array: the extents follow it in one aligned buffer.
struct alignas(struct fiemap) ExtentMap {
    unsigned char bytes[sizeof(struct fiemap) + kExtentsPerCall * sizeof(struct fiemap_extent)];
};

}  // namespace

bool HasSharedExtentsFd(int fd) noexcept {
    ExtentMap map;
    auto* head = reinterpret_cast<struct fiemap*>(map.bytes);
    std::uint64_t start = 0;
    for (;;) {
        std::memset(&map, 0, sizeof map);
        head->fm_start = start;
        head->fm_length = FIEMAP_MAX_OFFSET - start;
        head->fm_extent_count = kExtentsPerCall;
        if (::ioctl(fd, FS_IOC_FIEMAP, head) != 0) {
            return false;
        }
        const unsigned count = head->fm_mapped_extents;
        if (count == 0 || count > kExtentsPerCall) {
            return false;
        }
        for (unsigned i = 0; i < count; ++i) {
            const struct fiemap_extent& extent = head->fm_extents[i];
            if ((extent.fe_flags & FIEMAP_EXTENT_SHARED) != 0) {
                return true;
            }
            if ((extent.fe_flags & FIEMAP_EXTENT_LAST) != 0) {
                return false;
            }
        }
        const struct fiemap_extent& last = head->fm_extents[count - 1];
        start = last.fe_logical + last.fe_length;
        if (count < kExtentsPerCall || start >= FIEMAP_MAX_OFFSET) {
            return false;
        }
    }
}

bool HasSharedExtents(const char* path) noexcept {
    int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool shared = HasSharedExtentsFd(fd);
    ::close(fd);
    return shared;
}

bool IsHoleUpTo(int fd, std::uint64_t from, std::uint64_t to) noexcept {
    if (from >= to || from > static_cast<std::uint64_t>(INT64_MAX)) {
        return false;
    }
    const off_t data = ::lseek(fd, static_cast<off_t>(from), SEEK_DATA);
    if (data < 0) {
        // ENXIO: no data from there to the end of the file.
        return errno == ENXIO;
    }
    return static_cast<std::uint64_t>(data) >= to;
}

namespace {

// EXT4_INLINE_DATA_FL of the kernel's ext4 interface; FS_JOURNAL_DATA_FL is in linux/fs.h.
constexpr int kInlineDataFlag = 0x10000000;

// The kernel reads and writes an int here, whatever the ioctl's declared type.
int InodeFlags(int fd) noexcept {
    int flags = 0;
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? flags : 0;
}

}  // namespace

std::vector<ByteRange> DataRanges(int fd, std::uint64_t size) {
    std::vector<ByteRange> ranges;
    if (size == 0) {
        return ranges;
    }
    if (size > static_cast<std::uint64_t>(INT64_MAX)) {
        return {{0, size}};
    }
    std::uint64_t at = 0;
    while (at < size) {
        const off_t data = ::lseek(fd, static_cast<off_t>(at), SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) {
                break;  // a hole up to the end
            }
            return {{0, size}};
        }
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        if (hole < 0) {
            return {{0, size}};
        }
        const auto begin = static_cast<std::uint64_t>(data);
        const std::uint64_t end = std::min(static_cast<std::uint64_t>(hole), size);
        if (begin >= size) {
            break;
        }
        if (end <= begin || begin < at) {
            return {{0, size}};  // an answer that makes no sense: take it all
        }
        ranges.push_back({begin, end});
        at = end;
    }
    return ranges;
}

bool HasInlineData(int fd) noexcept {
    return (InodeFlags(fd) & kInlineDataFlag) != 0;
}

bool JournalsItsData(int fd) noexcept {
    return (InodeFlags(fd) & FS_JOURNAL_DATA_FL) != 0;
}

}  // namespace tarnel
