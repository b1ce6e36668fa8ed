// Whether a file shares its blocks with another file (a reflinked copy, a snapshot), so that an
// overwrite in place cannot reach the blocks that held its old data.
//
// Promises: asks the filesystem for the file's extent map (FIEMAP) and answers true when any
// extent is marked shared. A filesystem that keeps no extent map, or a file that cannot be
// opened, answers false: the test never refuses anything, it only feeds a warning.
// Needs: Linux FS_IOC_FIEMAP.
#pragma once

namespace tarnel {

bool HasSharedExtents(const char* path) noexcept;
bool HasSharedExtentsFd(int fd) noexcept;

}  // namespace tarnel
