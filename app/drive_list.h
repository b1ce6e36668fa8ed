// The drives of the desktop program: mounted filesystems, shown by their mount points.
//
// Promises: BrowseDrives lists the mount points a file dialog can browse: every mount of this
// process except the kernel's pseudo and memory filesystems (proc, sysfs, cgroup, devpts,
// tmpfs, ramfs, devtmpfs, squashfs, overlay and their kin), each once, sorted. WipeDrives gives
// the mount points of platform's WipeDriveList, sorted: the drives `WipeDrive` offers, by the
// rules the wipes themselves use (no pseudo or memory filesystems, no read-only mounts, only
// the mount on top of each place). CurrentDrive is the one of a list that holds a path (the
// longest mount point that contains it), else the first, else "".
// A mount table that cannot be read gives empty lists; nothing here throws.
// Needs: platform/mounts.h.
#pragma once

#include <string>
#include <vector>

#include "platform/mounts.h"

namespace tarnel {

bool IsPseudoFilesystem(const std::string& fsType);
std::vector<std::string> BrowseDrives(const std::vector<MountEntry>& table);
std::vector<std::string> WipeDrives(const std::vector<MountEntry>& table);
// The same over this process's mount table.
std::vector<std::string> BrowseDrives();
std::vector<std::string> WipeDrives();

std::string CurrentDrive(const std::vector<std::string>& drives, const std::string& path);

}  // namespace tarnel
