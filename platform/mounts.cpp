#include "platform/mounts.h"

#include <libmount/libmount.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// A libmount table, freed on every path.
struct TableDeleter {
    void operator()(libmnt_table* table) const { mnt_unref_table(table); }
};
using Table = std::unique_ptr<libmnt_table, TableDeleter>;

struct IterDeleter {
    void operator()(libmnt_iter* iter) const { mnt_free_iter(iter); }
};

Table NewTable() {
    Table table(mnt_new_table());
    if (!table) {
        throw IoError("Error reading the mount table (out of memory)", ENOMEM);
    }
    // A line that does not parse is skipped, not the whole table refused.
    mnt_table_set_parser_errcb(table.get(),
                               [](libmnt_table*, const char*, int) -> int { return 1; });
    return table;
}

std::string Text(const char* field) {
    return field != nullptr ? std::string(field) : std::string();
}

template <typename Visit>
void ForEachFs(libmnt_table* table, Visit visit) {
    std::unique_ptr<libmnt_iter, IterDeleter> iter(mnt_new_iter(MNT_ITER_FORWARD));
    if (!iter) {
        throw IoError("Error reading the mount table (out of memory)", ENOMEM);
    }
    libmnt_fs* fs = nullptr;
    while (mnt_table_next_fs(table, iter.get(), &fs) == 0) {
        visit(fs);
    }
}

std::vector<MountEntry> Entries(libmnt_table* table) {
    std::vector<MountEntry> entries;
    ForEachFs(table, [&entries](libmnt_fs* fs) {
        MountEntry entry;
        entry.device = mnt_fs_get_devno(fs);
        entry.root = Text(mnt_fs_get_root(fs));
        entry.mountPoint = Text(mnt_fs_get_target(fs));
        entry.options = Text(mnt_fs_get_vfs_options(fs));
        entry.fsType = Text(mnt_fs_get_fstype(fs));
        entry.source = Text(mnt_fs_get_source(fs));
        entry.superOptions = Text(mnt_fs_get_fs_options(fs));
        entries.push_back(std::move(entry));
    });
    return entries;
}

std::vector<std::string> SwapNames(libmnt_table* table) {
    std::vector<std::string> names;
    ForEachFs(table, [&names](libmnt_fs* fs) { names.push_back(Text(mnt_fs_get_source(fs))); });
    return names;
}

// libmount reads tables from files only; a table given as text is handed over as an anonymous
// in-memory file.
class MemoryFile {
  public:
    explicit MemoryFile(std::string_view text) : fd_(::memfd_create("tarnel-table", MFD_CLOEXEC)) {
        if (fd_ < 0) {
            int error = errno;
            throw IoError(ErrorText("Error reading the mount table ", "(memory)", error), error);
        }
        std::size_t done = 0;
        while (done < text.size()) {
            ssize_t wrote = ::write(fd_, text.data() + done, text.size() - done);
            if (wrote < 0) {
                int error = errno;
                ::close(fd_);
                throw IoError(ErrorText("Error reading the mount table ", "(memory)", error),
                              error);
            }
            done += static_cast<std::size_t>(wrote);
        }
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

  private:
    int fd_;
};

// The errno of a table libmount could not read: libmount answers EINVAL for a file that opens
// but does not read (a directory), so the file itself is asked.
int ReadError(const std::string& path, int libmountResult) {
    std::string text;
    int error = TryReadWholeFile(path, text);
    return error != 0 ? error : -libmountResult;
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
    if (field.empty()) {
        return {};
    }
    std::unique_ptr<char, decltype(&std::free)> decoded(mnt_unmangle(std::string(field).c_str()),
                                                        &std::free);
    if (!decoded) {
        throw IoError("Error reading the mount table (out of memory)", ENOMEM);
    }
    return decoded.get();
}

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    MemoryFile file(text);
    Table table = NewTable();
    if (int result = mnt_table_parse_file(table.get(), file.path().c_str()); result < 0) {
        throw IoError(ErrorText("Error reading the mount table ", file.path(), -result), -result);
    }
    return Entries(table.get());
}

std::vector<MountEntry> ReadMountTable() {
    const std::string path = MountTablePath();
    Table table = NewTable();
    if (int result = mnt_table_parse_file(table.get(), path.c_str()); result < 0) {
        int error = ReadError(path, result);
        throw IoError(ErrorText("Error reading the mount table ", path, error), error);
    }
    return Entries(table.get());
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
    const std::string type(fsType);
    // A FUSE mount without a subtype may well be a disk filesystem the user wants wiped.
    if (type == "fuse") {
        return false;
    }
    // Read-only images, and desktop bridges that show other places again, are no disk to wipe.
    return mnt_fstype_is_pseudofs(type.c_str()) != 0 ||
           IsOneOf(fsType, {"squashfs", "erofs", "fuse.portal"});
}

bool IsRemoteFsType(std::string_view fsType) {
    const std::string type(fsType);
    // Network filesystems that libmount does not count among its own, most of them in FUSE.
    return mnt_fstype_is_netfs(type.c_str()) != 0 ||
           IsOneOf(fsType,
                   {"ncp", "ceph", "davfs", "coda", "lustre", "gpfs", "beegfs", "orangefs", "pvfs2",
                    "sshfs", "fuse.sshfs", "fuse.glusterfs", "fuse.davfs2", "fuse.ceph-fuse",
                    "fuse.s3fs", "fuse.rclone", "fuse.smbnetfs", "fuse.gvfsd-fuse"});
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
    MemoryFile file(text);
    Table table = NewTable();
    if (int result = mnt_table_parse_swaps(table.get(), file.path().c_str()); result < 0) {
        throw IoError(ErrorText("Error reading the swaps table ", file.path(), -result), -result);
    }
    return SwapNames(table.get());
}

bool IsActiveSwap(const std::string& path) {
    const std::string tablePath = SwapsTablePath();
    Table table = NewTable();
    if (int result = mnt_table_parse_swaps(table.get(), tablePath.c_str()); result < 0) {
        int error = ReadError(tablePath, result);
        if (error == ENOENT) {
            return false;
        }
        throw IoError(ErrorText("Error reading the swaps table ", tablePath, error), error);
    }
    struct stat mine {};
    bool examined = ::stat(path.c_str(), &mine) == 0;
    char* resolved = ::realpath(path.c_str(), nullptr);
    std::string resolvedPath = resolved != nullptr ? resolved : path;
    std::free(resolved);

    for (const std::string& name : SwapNames(table.get())) {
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
