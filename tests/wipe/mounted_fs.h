// MountedFs: a small filesystem that a wipe test makes, mounts under a temporary directory of its
// own and takes away again: a size-limited tmpfs, or an ext4, vfat, btrfs or xfs image on a loop
// device. Wipe tests touch nothing else.
//
// Promises: every Mount* returns false with skipReason() set when the filesystem cannot be made
// or mounted (not root, no mkfs, no kernel support), so the test can GTEST_SKIP with it. The
// destructor unmounts and removes the directory with the image.
// Needs: root for mounting; mkfs.ext4, mkfs.vfat (dosfstools), mkfs.btrfs, mkfs.xfs as used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnel::test {

class MountedFs {
  public:
    MountedFs();
    ~MountedFs();
    MountedFs(const MountedFs&) = delete;
    MountedFs& operator=(const MountedFs&) = delete;

    bool MountTmpfs(std::uint64_t bytes);
    // blockSize: 1024, 2048 or 4096; features: more mkfs.ext4 options ("-O inline_data");
    // options: mount options ("data=journal").
    bool MountExt4(std::uint64_t imageBytes, unsigned blockSize, const std::string& features = "",
                   const std::string& options = "");
    // Clusters of sectorsPerCluster x 512 bytes.
    bool MountVfat(std::uint64_t imageBytes, unsigned sectorsPerCluster);
    bool MountBtrfs();
    bool MountXfs();

    // The source the mount table names for the mount point ("/dev/loop3", "tmpfs").
    std::string Device() const;
    // The line of a drive job's confirmation that names this filesystem.
    std::string FilesystemLine() const;

    // ext4's reserve of clusters that no file may have, as sysfs reserved_clusters shows it
    // ("" when it cannot be read).
    std::string ReadExt4ReservedClusters() const;

    // The image can be read as the device holds it once this returns; Remount mounts it again.
    bool Unmount();
    bool Remount();

    const std::string& root() const noexcept { return mountPoint_; }  // the mount point
    std::string Path(std::string_view name) const { return mountPoint_ + "/" + std::string(name); }
    const std::string& skipReason() const noexcept { return skip_; }
    const std::string& fsType() const noexcept { return type_; }
    // The base directory beside the mount point (not on the mounted filesystem).
    const std::string& base() const noexcept { return base_; }

    // The raw image holds needle somewhere (images only; unmount first for a settled view).
    bool ImageContains(std::string_view needle) const;
    // Byte offset of the first occurrence of needle in the image, or npos.
    std::uint64_t ImageFind(std::string_view needle) const;
    std::string ReadImage(std::uint64_t offset, std::size_t count) const;
    // The bytes the image file holds on the test machine's disk (st_blocks x 512).
    std::uint64_t ImageAllocated() const;

  private:
    bool MakeImage(std::uint64_t bytes, const std::string& mkfs, const std::string& type);
    bool MountImage();

    std::string base_;
    std::string mountPoint_;
    std::string image_;
    std::string type_;
    std::string options_;
    std::string skip_;
    bool mounted_ = false;
};

// Writes bytes to a new file (0644), synced to the device.
void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);
// syncfs of the filesystem that holds path.
void SyncFs(const std::string& path);
// A pattern that appears nowhere by chance: tag repeated to count bytes.
std::string Marker(std::string_view tag, std::size_t count);

}  // namespace tarnel::test
