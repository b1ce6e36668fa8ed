#include "platform/filesystem.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <limits>

namespace tarnel {

namespace {

std::uint64_t UnitOf(const struct statvfs& info) noexcept {
    return info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
}

}  // namespace

std::uint32_t ClusterSize(const std::string& path) noexcept {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) {
        return 0;
    }
    const std::uint64_t unit = UnitOf(info);
    return unit > std::numeric_limits<std::uint32_t>::max() ? 0 : static_cast<std::uint32_t>(unit);
}

std::optional<std::uint64_t> FreeSpace(const std::string& path) noexcept {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    const std::uint64_t blocks = ::geteuid() == 0 ? info.f_bfree : info.f_bavail;
    return blocks * UnitOf(info);
}

}  // namespace tarnel
