// Allocation unit and free space of the filesystem that holds a path.
//
// Promises: ClusterSize is statvfs's f_frsize, or f_bsize where f_frsize is 0, and 0 when the
// filesystem cannot be queried (no slack is counted then). FreeSpace is what this process can
// write there: f_bavail x the unit, or f_bfree x the unit when it runs as root (the reserved
// blocks are open to root); 64-bit; std::nullopt when it cannot be queried. Neither throws.
// Needs: POSIX statvfs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnel {

std::uint32_t ClusterSize(const std::string& path) noexcept;
std::optional<std::uint64_t> FreeSpace(const std::string& path) noexcept;

}  // namespace tarnel
