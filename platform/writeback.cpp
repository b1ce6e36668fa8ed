#include "platform/writeback.h"

#include <fcntl.h>

#include <cstdint>

namespace tarnel {

void StartWriteback(int fd, std::uint64_t offset, std::uint64_t length) noexcept {
    if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
        length > static_cast<std::uint64_t>(INT64_MAX) - offset) {
        return;
    }
    ::sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(length),
                      SYNC_FILE_RANGE_WRITE);
}

}  // namespace tarnel
