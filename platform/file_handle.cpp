// The non-throwing half of platform/file.h: path queries and FileHandle. It uses nothing
// of the C++ library beyond the C library, so the self-extracting stub links it too.
#include "platform/file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace tarnel {

namespace {

void FillStat(const struct stat& st, FileStat& out) noexcept {
    out.size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
    out.mode = st.st_mode;
    out.device = st.st_dev;
    out.inode = st.st_ino;
    out.accessTime = st.st_atim;
    out.modifyTime = st.st_mtim;
    out.links = st.st_nlink;
    out.owner = st.st_uid;
    out.group = st.st_gid;
}

// Opening for writing fails with EACCES for an unprivileged process on a read-only file; the
// rule wants that reported as read-only, like the refusal of root below.
int WriteOpenError(const char* path, int error) noexcept {
    if (error == EACCES && IsReadOnlyFile(path)) {
        return kReadOnlyError;
    }
    return error;
}

bool DescriptorIsReadOnlyFile(int fd) noexcept {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

// Moves count bytes by repeated calls of step(done), which transfers from offset done on and
// returns what read/write return; interrupted calls are repeated. A call that moves nothing is
// the end of the file for a read, and a full device for a write (a device that takes nothing and
// reports nothing).
template <typename Step>
IoResult TransferAll(std::size_t count, bool writing, Step step) noexcept {
    IoResult result;
    while (result.count < count) {
        const ssize_t n = step(result.count);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            result.error = errno;
            break;
        }
        if (n == 0) {
            if (writing) {
                result.error = ENOSPC;
            }
            break;
        }
        result.count += static_cast<std::size_t>(n);
    }
    return result;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

int TryStatPath(const char* path, FileStat& out, bool followLinks) noexcept {
    struct stat st {};
    int rc = followLinks ? ::stat(path, &st) : ::lstat(path, &st);
    if (rc != 0) {
        return errno;
    }
    FillStat(st, out);
    return 0;
}

int TryStatAt(int directory, const char* name, FileStat& out) noexcept {
    struct stat st {};
    if (::fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    FillStat(st, out);
    return 0;
}

bool PathExists(const char* path) noexcept {
    FileStat st;
    return TryStatPath(path, st, false) == 0;
}

bool IsRegularFile(const char* path) noexcept {
    FileStat st;
    return TryStatPath(path, st, false) == 0 && st.isRegular();
}

bool IsDirectory(const char* path) noexcept {
    FileStat st;
    return TryStatPath(path, st, true) == 0 && st.isDirectory();
}

bool IsReadOnlyFile(const char* path) noexcept {
    FileStat st;
    return TryStatPath(path, st, false) == 0 && st.isReadOnly();
}

bool IsSameFile(const char* a, const char* b) noexcept {
    FileStat sa;
    FileStat sb;
    return TryStatPath(a, sa, true) == 0 && TryStatPath(b, sb, true) == 0 &&
           sa.device == sb.device && sa.inode == sb.inode;
}

int TryRemoveFile(const char* path) noexcept {
    return ::unlink(path) == 0 ? 0 : errno;
}

int TryRenameFile(const char* from, const char* to) noexcept {
    return ::rename(from, to) == 0 ? 0 : errno;
}

// ---------------------------------------------------------------------------------------------

FileHandle::~FileHandle() {
    Drop();
}

FileHandle::FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

int FileHandle::release() noexcept {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

int FileHandle::OpenRead(const char* path) noexcept {
    Drop();
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    fd_ = fd;
    return 0;
}

int FileHandle::OpenRegularRead(const char* path) noexcept {
    Drop();
    struct stat st {};
    if (::stat(path, &st) != 0) {
        return errno;
    }
    if (!S_ISREG(st.st_mode)) {
        return EINVAL;
    }
    // Not blocking, in case something else took the name since: opening a FIFO without a
    // writer would wait for one.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return errno;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return EINVAL;
    }
    fd_ = fd;
    return 0;
}

namespace {

int OpenForWriting(const char* path, int flags, int& fdOut) noexcept {
    int fd = ::open(path, flags | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return WriteOpenError(path, errno);
    }
    // Root may open a read-only file for writing; the rule refuses it all the same.
    if (DescriptorIsReadOnlyFile(fd)) {
        ::close(fd);
        return kReadOnlyError;
    }
    fdOut = fd;
    return 0;
}

}  // namespace

int FileHandle::OpenWrite(const char* path) noexcept {
    Drop();
    return OpenForWriting(path, O_WRONLY, fd_);
}

int FileHandle::OpenReadWrite(const char* path) noexcept {
    Drop();
    return OpenForWriting(path, O_RDWR, fd_);
}

int FileHandle::CreateExclusive(const char* path) noexcept {
    Drop();
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return errno;
    }
    fd_ = fd;
    return 0;
}

int FileHandle::CreateTruncate(const char* path) noexcept {
    Drop();
    // Not O_TRUNC: a read-only file must be refused before anything of it is lost.
    int fd = -1;
    if (int error = OpenForWriting(path, O_WRONLY | O_CREAT, fd); error != 0) {
        return error;
    }
    if (::ftruncate(fd, 0) != 0) {
        int error = errno;
        ::close(fd);
        return error;
    }
    fd_ = fd;
    return 0;
}

IoResult FileHandle::Read(void* buffer, std::size_t count) noexcept {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    return TransferAll(count, false,
                       [&](std::size_t done) { return ::read(fd_, bytes + done, count - done); });
}

IoResult FileHandle::ReadSome(void* buffer, std::size_t count) noexcept {
    IoResult result;
    for (;;) {
        ssize_t n = ::read(fd_, buffer, count);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            result.error = errno;
        } else {
            result.count = static_cast<std::size_t>(n);
        }
        return result;
    }
}

IoResult FileHandle::Write(const void* buffer, std::size_t count) noexcept {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    return TransferAll(count, true,
                       [&](std::size_t done) { return ::write(fd_, bytes + done, count - done); });
}

IoResult FileHandle::ReadAt(void* buffer, std::size_t count, std::uint64_t offset) noexcept {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    return TransferAll(count, false, [&](std::size_t done) {
        return ::pread(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
    });
}

IoResult FileHandle::WriteAt(const void* buffer, std::size_t count, std::uint64_t offset) noexcept {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    return TransferAll(count, true, [&](std::size_t done) {
        return ::pwrite(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
    });
}

int FileHandle::Seek(std::uint64_t offset) noexcept {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
        return EINVAL;
    }
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

int FileHandle::Tell(std::uint64_t& offset) const noexcept {
    off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0) {
        return errno;
    }
    offset = static_cast<std::uint64_t>(at);
    return 0;
}

int FileHandle::Size(std::uint64_t& size) const noexcept {
    FileStat st;
    if (int error = Stat(st); error != 0) {
        return error;
    }
    size = st.size;
    return 0;
}

int FileHandle::Truncate(std::uint64_t size) noexcept {
    if (size > static_cast<std::uint64_t>(INT64_MAX)) {
        return EINVAL;
    }
    for (;;) {
        if (::ftruncate(fd_, static_cast<off_t>(size)) == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

int FileHandle::Sync() noexcept {
    for (;;) {
        if (::fsync(fd_) == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

int FileHandle::Stat(FileStat& out) const noexcept {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        return errno;
    }
    FillStat(st, out);
    return 0;
}

int FileHandle::SetTimes(const timespec& accessTime, const timespec& modifyTime) noexcept {
    const timespec times[2] = {accessTime, modifyTime};
    return ::futimens(fd_, times) == 0 ? 0 : errno;
}

int FileHandle::SetMode(std::uint32_t mode) noexcept {
    return ::fchmod(fd_, static_cast<mode_t>(mode & 07777)) == 0 ? 0 : errno;
}

void FileHandle::Drop() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

int FileHandle::Close() noexcept {
    if (fd_ < 0) {
        return 0;
    }
    int fd = fd_;
    fd_ = -1;
    // On Linux the descriptor is gone even when close reports EINTR, so it is never retried;
    // EINTR still means the last writes may not have reached the file.
    return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace tarnel
