#include "platform/mounts.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <utility>

#include "platform/file.h"
#include "platform/io_error.h"

namespace tarnel {

namespace {

constexpr const char* kMountInfoPath = "/proc/self/mountinfo";
constexpr const char* kDefaultSwapsTable = "/proc/swaps";

std::string swapsTableOverride;
std::string mountTableOverride;

bool IsOneOf(std::string_view value, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) {
        if (value == name) {
            return true;
        }
    }
    return false;
}

std::string ErrorText(const char* what, const std::string& path, int error) {
    std::string text = what;
    text += path;
    text += " (";
    text += std::strerror(error);
    text += ")";
    return text;
}

// The whole of a kernel table; they report a size of 0, so read to the end.
int TryReadWholeFile(const std::string& path, std::string& out) {
    FileHandle handle;
    if (int error = handle.OpenRead(path.c_str()); error != 0) {
        return error;
    }
    out.clear();
    char block[4096];
    for (;;) {
        IoResult got = handle.ReadSome(block, sizeof block);
        if (got.error != 0) {
            return got.error;
        }
        if (got.count == 0) {
            return 0;
        }
        out.append(block, got.count);
    }
}

bool IsOctal(char c) {
    return c >= '0' && c <= '7';
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Splits a line at runs of blanks.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && IsBlank(line[at])) {
            ++at;
        }
        std::size_t start = at;
        while (at < line.size() && !IsBlank(line[at])) {
            ++at;
        }
        if (at > start) {
            fields.push_back(line.substr(start, at - start));
        }
    }
    return fields;
}

template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        visit(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
}

bool ParseNumber(std::string_view text, unsigned long& out) {
    if (text.empty()) {
        return false;
    }
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    out = value;
    return true;
}

bool ParseDevice(std::string_view text, dev_t& out) {
    std::size_t colon = text.find(':');
    unsigned long major = 0;
    unsigned long minor = 0;
    if (colon == std::string_view::npos || !ParseNumber(text.substr(0, colon), major) ||
        !ParseNumber(text.substr(colon + 1), minor)) {
        return false;
    }
    out = makedev(static_cast<unsigned>(major), static_cast<unsigned>(minor));
    return true;
}

// mountPoint holds path: it is "/", the path itself, or a directory above it.
bool Contains(const std::string& mountPoint, const std::string& path) {
    if (mountPoint == "/") {
        return !path.empty() && path[0] == '/';
    }
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

std::string ResolvedPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        int error = errno;
        throw IoError(ErrorText("Error finding the filesystem of ", path, error), error);
    }
    std::string out = resolved;
    std::free(resolved);
    return out;
}

}  // namespace

bool MountEntry::readOnly() const {
    std::string_view rest = options;
    while (!rest.empty()) {
        std::size_t comma = rest.find(',');
        if (rest.substr(0, comma) == "ro") {
            return true;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    return false;
}

std::string DecodeMountEscapes(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t at = 0; at < field.size(); ++at) {
        if (field[at] == '\\' && at + 3 < field.size() && IsOctal(field[at + 1]) &&
            IsOctal(field[at + 2]) && IsOctal(field[at + 3])) {
            int value =
                (field[at + 1] - '0') * 64 + (field[at + 2] - '0') * 8 + (field[at + 3] - '0');
            out.push_back(static_cast<char>(value & 0xFF));
            at += 3;
        } else {
            out.push_back(field[at]);
        }
    }
    return out;
}

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountEntry> table;
    ForEachLine(text, [&table](std::string_view line) {
        // id parent major:minor root mount-point options [optional...] - type source super
        std::vector<std::string_view> fields = Fields(line);
        std::size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-") {
            ++separator;
        }
        MountEntry entry;
        if (separator + 2 >= fields.size() || !ParseDevice(fields[2], entry.device)) {
            return;
        }
        entry.root = DecodeMountEscapes(fields[3]);
        entry.mountPoint = DecodeMountEscapes(fields[4]);
        entry.options = std::string(fields[5]);
        entry.fsType = DecodeMountEscapes(fields[separator + 1]);
        entry.source = DecodeMountEscapes(fields[separator + 2]);
        if (separator + 3 < fields.size()) {
            entry.superOptions = std::string(fields[separator + 3]);
        }
        table.push_back(std::move(entry));
    });
    return table;
}

std::vector<MountEntry> ReadMountTable() {
    const std::string path = MountTablePath();
    std::string text;
    if (int error = TryReadWholeFile(path, text); error != 0) {
        throw IoError(ErrorText("Error reading the mount table ", path, error), error);
    }
    return ParseMountInfo(text);
}

std::string MountTablePath() {
    if (!mountTableOverride.empty()) {
        return mountTableOverride;
    }
    const char* fromEnvironment = std::getenv("TARNEL_MOUNT_TABLE");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
        return fromEnvironment;
    }
    return kMountInfoPath;
}

void SetMountTablePath(const std::string& path) {
    mountTableOverride = path;
}

std::string MountPointOf(const std::string& path) {
    return MountOf(path).mountPoint;
}

std::string MountPointOf(const std::string& path, const std::vector<MountEntry>& table) {
    return MountOf(path, table).mountPoint;
}

MountEntry MountOf(const std::string& path) {
    return MountOf(path, ReadMountTable());
}

MountEntry MountOf(const std::string& path, const std::vector<MountEntry>& table) {
    std::string resolved = ResolvedPath(path);
    struct stat st {};
    if (::stat(resolved.c_str(), &st) != 0) {
        int error = errno;
        throw IoError(ErrorText("Error finding the filesystem of ", path, error), error);
    }
    // A later line wins a tie: it was mounted on top of the earlier one.
    const MountEntry* sameDevice = nullptr;
    const MountEntry* longest = nullptr;
    for (const MountEntry& entry : table) {
        if (!Contains(entry.mountPoint, resolved)) {
            continue;
        }
        if (longest == nullptr || entry.mountPoint.size() >= longest->mountPoint.size()) {
            longest = &entry;
        }
        if (entry.device == st.st_dev &&
            (sameDevice == nullptr || entry.mountPoint.size() >= sameDevice->mountPoint.size())) {
            sameDevice = &entry;
        }
    }
    // Some filesystems (btrfs subvolumes, overlay files) report a device of their own for
    // files; the longest containing mount point is then the best there is.
    const MountEntry* found = sameDevice != nullptr ? sameDevice : longest;
    if (found == nullptr) {
        throw IoError(ErrorText("Error finding the filesystem of ", path, ENOENT), ENOENT);
    }
    return *found;
}

bool IsPseudoFsType(std::string_view fsType) {
    return IsOneOf(
        fsType, {"proc", "sysfs", "cgroup", "cgroup2", "devpts", "tmpfs", "ramfs", "devtmpfs",
                 "squashfs", "overlay", "mqueue", "debugfs", "tracefs", "securityfs", "pstore",
                 "bpf", "configfs", "fusectl", "hugetlbfs", "autofs", "binfmt_misc", "efivarfs",
                 "nsfs", "selinuxfs", "rpc_pipefs", "nfsd", "cpuset", "sockfs", "pipefs", "erofs",
                 // desktop bridges that show other places again, not a disk
                 "fuse.gvfsd-fuse", "fuse.portal"});
}

bool IsRemoteFsType(std::string_view fsType) {
    return IsOneOf(fsType, {"nfs",
                            "nfs4",
                            "cifs",
                            "smb3",
                            "smbfs",
                            "ncpfs",
                            "ncp",
                            "9p",
                            "ceph",
                            "glusterfs",
                            "afs",
                            "davfs",
                            "coda",
                            "lustre",
                            "gpfs",
                            "beegfs",
                            "orangefs",
                            "pvfs2",
                            "fuse.sshfs",
                            "sshfs",
                            "fuse.glusterfs",
                            "fuse.davfs2",
                            "fuse.ceph-fuse",
                            "fuse.s3fs",
                            "fuse.rclone",
                            "fuse.curlftpfs",
                            "fuse.smbnetfs",
                            "fuse.gvfsd-fuse"});
}

bool IsCopyOnWriteFsType(std::string_view fsType) {
    return IsOneOf(fsType, {"btrfs", "zfs", "f2fs", "nilfs2", "bcachefs"});
}

std::vector<MountEntry> WipeDriveList(const std::vector<MountEntry>& table) {
    // Only the mount on top of each place is reachable: it decides, even when it is one that
    // is never offered.
    std::vector<MountEntry> top;
    for (const MountEntry& entry : table) {
        std::erase_if(top, [&](const MountEntry& e) { return e.mountPoint == entry.mountPoint; });
        top.push_back(entry);
    }
    std::erase_if(top,
                  [](const MountEntry& e) { return IsPseudoFsType(e.fsType) || e.readOnly(); });
    return top;
}

std::vector<MountEntry> WipeDriveList() {
    return WipeDriveList(ReadMountTable());
}

std::string SwapsTablePath() {
    if (!swapsTableOverride.empty()) {
        return swapsTableOverride;
    }
    const char* fromEnvironment = std::getenv("TARNEL_SWAPS_TABLE");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
        return fromEnvironment;
    }
    return kDefaultSwapsTable;
}

void SetSwapsTablePath(const std::string& path) {
    swapsTableOverride = path;
}

std::vector<std::string> ParseSwapsTable(std::string_view text) {
    std::vector<std::string> names;
    bool heading = true;
    ForEachLine(text, [&](std::string_view line) {
        if (heading) {
            heading = false;
            return;
        }
        std::vector<std::string_view> fields = Fields(line);
        if (!fields.empty()) {
            names.push_back(DecodeMountEscapes(fields[0]));
        }
    });
    return names;
}

bool IsActiveSwap(const std::string& path) {
    std::string table = SwapsTablePath();
    std::string text;
    if (int error = TryReadWholeFile(table, text); error != 0) {
        if (error == ENOENT) {
            return false;
        }
        throw IoError(ErrorText("Error reading the swaps table ", table, error), error);
    }
    struct stat mine {};
    bool examined = ::stat(path.c_str(), &mine) == 0;
    char* resolved = ::realpath(path.c_str(), nullptr);
    std::string resolvedPath = resolved != nullptr ? resolved : path;
    std::free(resolved);

    for (const std::string& name : ParseSwapsTable(text)) {
        struct stat listed {};
        if (::stat(name.c_str(), &listed) == 0) {
            if (examined && listed.st_dev == mine.st_dev && listed.st_ino == mine.st_ino) {
                return true;
            }
        } else if (name == resolvedPath || name == path) {
            return true;
        }
    }
    return false;
}

}  // namespace tarnel
