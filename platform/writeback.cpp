#include "platform/writeback.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/types.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace tarnel {

namespace {

// From the kernel's ext4 interface (fs/ext4/ext4.h), which no installed header carries.
constexpr unsigned long kExt4CheckpointIoctl = _IOW('f', 43, __u32);
constexpr __u32 kExt4CheckpointZeroOut = 0x2;
constexpr __u32 kExt4CheckpointDryRun = 0x4;
constexpr long kExt4Magic = 0xEF53;

}  // namespace

void StartWriteback(int fd, std::uint64_t offset, std::uint64_t length) noexcept {
    if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
        length > static_cast<std::uint64_t>(INT64_MAX) - offset) {
        return;
    }
    ::sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(length),
                      SYNC_FILE_RANGE_WRITE);
}

}  // namespace tarnel

namespace tarnel {

void DropCachedPages(int fd) noexcept {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
}

void CheckpointJournal(int fd) noexcept {
    __u32 flags = 0;
    ::ioctl(fd, kExt4CheckpointIoctl, &flags);
}

}  // namespace tarnel

namespace tarnel {

namespace {

JournalErase Checkpoint(int fd, __u32 flags) noexcept {
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0 || info.f_type != kExt4Magic) {
        return JournalErase::NoJournal;
    }
    if (::ioctl(fd, kExt4CheckpointIoctl, &flags) == 0) {
        return JournalErase::Erased;
    }
    switch (errno) {
        case EPERM:
        case EACCES:
            return JournalErase::NotPermitted;
        case ENODEV:
            return JournalErase::NoJournal;
        case ENOTTY:
        case EINVAL:
        case EOPNOTSUPP:
            return JournalErase::Unsupported;
        default:
            return JournalErase::Failed;
    }
}

}  // namespace

JournalErase EraseJournal(int fd) noexcept {
    return Checkpoint(fd, kExt4CheckpointZeroOut);
}

JournalErase ProbeJournalErase(int fd) noexcept {
    return Checkpoint(fd, kExt4CheckpointZeroOut | kExt4CheckpointDryRun);
}

namespace {

// syncfs reports the writeback errors of the filesystem's files from Linux 5.8 on.
bool SyncfsReportsErrors() noexcept {
    struct utsname name {};
    if (::uname(&name) != 0) {
        return false;
    }
    unsigned major = 0;
    unsigned minor = 0;
    if (std::sscanf(name.release, "%u.%u", &major, &minor) != 2) {
        return false;
    }
    return major > 5 || (major == 5 && minor >= 8);
}

}  // namespace

int SyncFilesystem(int fd) noexcept {
    static const bool reportsErrors = SyncfsReportsErrors();
    struct statfs info {};
    if (!reportsErrors || ::fstatfs(fd, &info) != 0) {
        return ENOTSUP;
    }
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0xEF53ul:      // ext2, ext3, ext4
        case 0x58465342ul:  // XFS
        case 0x9123683Eul:  // Btrfs
        case 0xF2F52010ul:  // F2FS
            break;
        default:
            return ENOTSUP;
    }
    return ::syncfs(fd) == 0 ? 0 : errno;
}

int TrimFreeSpace(int fd, std::uint64_t& trimmed) noexcept {
    struct fstrim_range range = {};
    range.start = 0;
    range.len = UINT64_MAX;
    range.minlen = 0;
    trimmed = 0;
    if (::ioctl(fd, FITRIM, &range) != 0) {
        return errno;
    }
    trimmed = range.len;
    return 0;
}

}  // namespace tarnel
