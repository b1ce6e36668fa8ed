#include "platform/filesystem_reserve.h"

#include <fcntl.h>
#include <linux/types.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "platform/path.h"

namespace tarnel {

namespace {

// From the kernel's xfs interface (fs/xfs/libxfs/xfs_fs.h), which no installed header carries.
struct XfsReserve {
    __u64 resblks;
    __u64 resblks_avail;
};
constexpr unsigned long kXfsSetReserve = _IOWR('X', 114, XfsReserve);
constexpr unsigned long kXfsGetReserve = _IOR('X', 115, XfsReserve);

// The kernel's name of the block device (what /sys/fs/ext4 files its knobs under).
std::string BlockDeviceName(dev_t device) {
    char link[4096];
    const std::string path =
        "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
    if (n <= 0) {
        return "";
    }
    return std::string(FileNamePart(std::string_view(link, static_cast<std::size_t>(n))));
}

std::string ReadKnob(const std::string& path) {
    std::ifstream in(path);
    std::string value;
    in >> value;
    return in ? value : "";
}

bool WriteKnob(const std::string& path, const std::string& value) {
    std::ofstream out(path);
    out << value << std::flush;
    return static_cast<bool>(out);
}

// The reserve pool of an xfs, through a descriptor of its mount point.
std::optional<XfsReserve> XfsReserveOf(int fd) {
    constexpr long kXfsMagic = 0x58465342;  // "XFSB"
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0 || info.f_type != kXfsMagic) {
        return std::nullopt;
    }
    XfsReserve reserve = {};
    if (::ioctl(fd, kXfsGetReserve, &reserve) != 0) {
        return std::nullopt;
    }
    return reserve;
}

}  // namespace

ReserveOpening::ReserveOpening(const MountEntry& mount) noexcept : mountPoint_(mount.mountPoint) {
    if (::geteuid() != 0) {
        return;
    }
    try {
        if (mount.fsType == "ext4") {
            const std::string name = BlockDeviceName(mount.device);
            if (!name.empty()) {
                ext4Knob_ = "/sys/fs/ext4/" + name + "/reserved_clusters";
                ext4Value_ = ReadKnob(ext4Knob_);
                ext4Lowered_ =
                    !ext4Value_.empty() && ext4Value_ != "0" && WriteKnob(ext4Knob_, "0");
            }
        } else if (mount.fsType == "xfs") {
            const int fd = ::open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0) {
                if (const std::optional<XfsReserve> reserve = XfsReserveOf(fd);
                    reserve && reserve->resblks > 0) {
                    XfsReserve none = {};
                    xfsBlocks_ = reserve->resblks;
                    xfsLowered_ = ::ioctl(fd, kXfsSetReserve, &none) == 0;
                }
                ::close(fd);
            }
        }
    } catch (...) {
        // Out of memory for a path: the reserve stays as it is.
    }
}

void ReserveOpening::Restore() noexcept {
    try {
        if (ext4Lowered_) {
            ext4Lowered_ = !WriteKnob(ext4Knob_, ext4Value_);
        }
    } catch (...) {
    }
    if (xfsLowered_) {
        const int fd = ::open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            XfsReserve reserve = {};
            reserve.resblks = xfsBlocks_;
            xfsLowered_ = ::ioctl(fd, kXfsSetReserve, &reserve) != 0;
            ::close(fd);
        }
    }
}

std::optional<std::uint64_t> UnreachableFreeBytes(const std::string& mountPoint) noexcept {
    struct statvfs info {};
    if (::statvfs(mountPoint.c_str(), &info) != 0) {
        return std::nullopt;
    }
    const std::uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    std::uint64_t bytes = std::uint64_t{info.f_bfree} * unit;
    const int fd = ::open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        // Only xfs answers; its pool is not among the free blocks statvfs counts.
        struct statvfs own {};
        if (const std::optional<XfsReserve> reserve = XfsReserveOf(fd);
            reserve && ::fstatvfs(fd, &own) == 0) {
            bytes += reserve->resblks_avail * (own.f_bsize != 0 ? own.f_bsize : unit);
        }
        ::close(fd);
    }
    return bytes;
}

}  // namespace tarnel
