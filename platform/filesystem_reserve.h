// The space a filesystem keeps back from files, which a free-space wipe cannot fill while it is
// kept: ext4's reserved clusters (sysfs reserved_clusters, about 2 %, at most 4096 clusters),
// xfs's reserve pool (XFS_IOC_GET_RESBLKS), and the reserve for root (statvfs: f_bfree beyond
// f_bavail), which only root may fill.
//
// Promises:
// - ReserveOpening lowers the ext4 reserved clusters and the xfs reserve pool of one mounted
//   filesystem to 0 where this process may (root), and puts back the values it found when it
//   is destroyed or Restore() is called, whatever the way out (Cancel, an error). Where it may
//   not, or the filesystem has no such reserve, it changes nothing. The reserve for root is
//   never changed (that needs the superblock rewritten).
// - UnreachableFreeBytes is what the filesystem still counts as free, or keeps in a reserve
//   pool, at a moment when a file can take no more: the bytes a full pass has not reached.
// Never throws.
// Needs: Linux sysfs (/sys/dev/block, /sys/fs/ext4), the xfs reserve ioctls, statvfs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/mounts.h"

namespace tarnel {

class ReserveOpening {
  public:
    explicit ReserveOpening(const MountEntry& mount) noexcept;
    ~ReserveOpening() { Restore(); }
    ReserveOpening(const ReserveOpening&) = delete;
    ReserveOpening& operator=(const ReserveOpening&) = delete;

    // A reserve was lowered (and is to be put back).
    bool lowered() const noexcept { return ext4Lowered_ || xfsLowered_; }
    void Restore() noexcept;

  private:
    std::string ext4Knob_;
    std::string ext4Value_;
    bool ext4Lowered_ = false;
    std::string mountPoint_;
    std::uint64_t xfsBlocks_ = 0;
    bool xfsLowered_ = false;
};

// The free bytes of the filesystem at mountPoint that no file of this process could take now:
// f_bfree x the unit, plus xfs's reserve pool where it can be read. std::nullopt when the
// filesystem cannot be queried.
std::optional<std::uint64_t> UnreachableFreeBytes(const std::string& mountPoint) noexcept;

}  // namespace tarnel
