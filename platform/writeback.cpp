#include "platform/writeback.h"

#include <fcntl.h>
#include <linux/types.h>
#include <sys/ioctl.h>
#include <sys/types.h>

#include <cstdint>

namespace tarnel {

namespace {

// From the kernel's ext4 interface (fs/ext4/ext4.h), which no installed header carries.
constexpr unsigned long kExt4CheckpointIoctl = _IOW('f', 43, __u32);

}  // namespace

void StartWriteback(int fd, std::uint64_t offset, std::uint64_t length) noexcept {
    if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
        length > static_cast<std::uint64_t>(INT64_MAX) - offset) {
        return;
    }
    ::sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(length),
                      SYNC_FILE_RANGE_WRITE);
}

}  // namespace tarnel

namespace tarnel {

void CheckpointJournal(int fd) noexcept {
    __u32 flags = 0;
    ::ioctl(fd, kExt4CheckpointIoctl, &flags);
}

}  // namespace tarnel
