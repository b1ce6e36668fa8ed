// Mounted filesystems and active swap, from the kernel's tables: the mount table of this process
// (/proc/self/mountinfo), the filesystem that holds a path, the filesystems a wipe may be offered,
// the kinds of filesystem the wipes treat apart (remote ones, copy-on-write ones), and whether a
// file is in use as swap (the swaps table, /proc/swaps).
//
// Promises:
// - Fields are decoded: the kernel writes space, tab, newline and backslash in names as octal
//   escapes ("\040"); what comes back is the real name. Lines that do not parse are skipped.
// - MountPointOf answers with the mount through which the path is reached: the longest mount
//   point that contains the path and carries the path's own device (st_dev), the one on top
//   when several are mounted at one place.
// - IsActiveSwap compares files, not spellings: a table entry is the file when both name the
//   same device and inode (or, for an entry that cannot be examined, the same resolved path).
// - WipeDriveList offers one entry per mount point (the mount on top), in the table's order,
//   leaving out pseudo and memory filesystems and read-only mounts; nothing else is refused
//   there, so the jobs still decide about remote filesystems themselves.
// - The type tests look at the filesystem type only ("nfs4", "fuse.sshfs"), never at the
//   network or the device.
// - Failures to read the tables or to resolve the path throw IoError (platform/io_error.h) with
//   the errno; a missing swaps table means a kernel without swap: nothing is active.
// The tables are read, and the pseudo and network filesystem types known, through libmount, with
// the few types it does not know added here.
// Needs: Linux /proc, libmount.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

struct MountEntry {
    dev_t device = 0;          // major:minor as st_dev reports it for files of this mount
    std::string root;          // the directory of the filesystem that is mounted here
    std::string mountPoint;    // where it is mounted
    std::string options;       // per-mount options, comma-separated ("rw,nosuid,relatime")
    std::string fsType;        // "ext4", "tmpfs", "fuse.sshfs"
    std::string source;        // "/dev/sda1", "tmpfs", "server:/export"
    std::string superOptions;  // options of the filesystem itself
    bool readOnly() const;     // mounted read-only ("ro" among the per-mount options)
};

// Replaces each backslash and three octal digits by the byte they stand for.
std::string DecodeMountEscapes(std::string_view field);

// The lines of a mountinfo table, in the kernel's order (a later mount at a place lies on top).
std::vector<MountEntry> ParseMountInfo(std::string_view text);
// This process's mount table: the one set by SetMountTablePath, else the file named by the
// environment variable TARNEL_MOUNT_TABLE (for tests), else /proc/self/mountinfo.
std::vector<MountEntry> ReadMountTable();
std::string MountTablePath();
// An empty path goes back to the default.
void SetMountTablePath(const std::string& path);

// The mount through which path is reached (links resolved, the path must exist).
MountEntry MountOf(const std::string& path);
MountEntry MountOf(const std::string& path, const std::vector<MountEntry>& table);

// The mount point of the filesystem that holds path (links resolved, the path must exist).
std::string MountPointOf(const std::string& path);
// The same over a given table (for callers that already read one).
std::string MountPointOf(const std::string& path, const std::vector<MountEntry>& table);

// Pseudo and memory filesystems (proc, sysfs, cgroup, devpts, tmpfs, ramfs, devtmpfs, squashfs,
// overlay and their kin): libmount's pseudo filesystems and the read-only images squashfs and
// erofs, but not a FUSE mount without a subtype ("fuse"). Never offered for a wipe.
bool IsPseudoFsType(std::string_view fsType);
// Network filesystems (nfs, nfs4, cifs, smb3, smbfs, fuse.sshfs, 9p, ceph, glusterfs, afs,
// davfs and the like): libmount's network filesystems and the FUSE ones it does not name.
// "Remote drives", which the drive wipes refuse.
bool IsRemoteFsType(std::string_view fsType);
// Copy-on-write and log-structured filesystems (btrfs, zfs, f2fs, nilfs2, bcachefs), where an
// overwrite in place lands in new blocks and leaves the old ones as they were.
bool IsCopyOnWriteFsType(std::string_view fsType);

// The filesystems of the `WipeDrive` selector, from a table or from this process's one.
std::vector<MountEntry> WipeDriveList(const std::vector<MountEntry>& table);
std::vector<MountEntry> WipeDriveList();

// The swaps table in use: the one set by SetSwapsTablePath, else the file named by the
// environment variable TARNEL_SWAPS_TABLE (for tests), else /proc/swaps.
std::string SwapsTablePath();
// An empty path goes back to the default.
void SetSwapsTablePath(const std::string& path);

// The file names of a swaps table (its first column, below the heading line), decoded.
std::vector<std::string> ParseSwapsTable(std::string_view text);
// The file at path is active swap according to the swaps table in use.
bool IsActiveSwap(const std::string& path);

}  // namespace tarnel
