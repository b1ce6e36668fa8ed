#include "app/drive_list.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/io_error.h"

namespace tarnel {

namespace {

std::vector<std::string> SortedOnce(std::vector<std::string> drives) {
    std::sort(drives.begin(), drives.end());
    drives.erase(std::unique(drives.begin(), drives.end()), drives.end());
    return drives;
}

std::vector<MountEntry> TableOrEmpty() {
    try {
        return ReadMountTable();
    } catch (const IoError&) {
        return {};
    }
}

bool Contains(const std::string& mountPoint, const std::string& path) {
    if (mountPoint == "/") {
        return !path.empty() && path.front() == '/';
    }
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

}  // namespace

bool IsPseudoFilesystem(const std::string& fsType) {
    return IsPseudoFsType(fsType);
}

std::vector<std::string> BrowseDrives(const std::vector<MountEntry>& table) {
    std::vector<std::string> drives;
    for (const MountEntry& mount : table) {
        if (!IsPseudoFilesystem(mount.fsType)) {
            drives.push_back(mount.mountPoint);
        }
    }
    return SortedOnce(std::move(drives));
}

std::vector<std::string> WipeDrives(const std::vector<MountEntry>& table) {
    std::vector<std::string> drives;
    for (const MountEntry& mount : WipeDriveList(table)) {
        drives.push_back(mount.mountPoint);
    }
    return SortedOnce(std::move(drives));
}

std::vector<std::string> BrowseDrives() {
    return BrowseDrives(TableOrEmpty());
}
std::vector<std::string> WipeDrives() {
    return WipeDrives(TableOrEmpty());
}

std::string CurrentDrive(const std::vector<std::string>& drives, const std::string& path) {
    const std::string* best = nullptr;
    for (const std::string& drive : drives) {
        if (Contains(drive, path) && (best == nullptr || drive.size() > best->size())) {
            best = &drive;
        }
    }
    if (best != nullptr) {
        return *best;
    }
    return drives.empty() ? std::string() : drives.front();
}

}  // namespace tarnel
