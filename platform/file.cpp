#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>

#include "platform/io_error.h"

namespace tarnel {

namespace {

void FillStat(const struct stat& st, FileStat& out) noexcept {
    out.size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
    out.mode = st.st_mode;
    out.device = st.st_dev;
    out.inode = st.st_ino;
    out.accessTime = st.st_atim;
    out.modifyTime = st.st_mtim;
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

std::string DirectoryOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ErrorText(const char* what, const std::string& path, int error) {
    std::string text = what;
    text += path;
    if (error != 0) {
        text += " (";
        text += std::strerror(error);
        text += ")";
    }
    return text;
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

FileStat StatPath(const std::string& path, bool followLinks) {
    FileStat out;
    if (int error = TryStatPath(path.c_str(), out, followLinks); error != 0) {
        throw IoError(ErrorText("Error reading the attributes of ", path, error), error);
    }
    return out;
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

void RemoveFile(const std::string& path) {
    if (int error = TryRemoveFile(path.c_str()); error != 0) {
        throw IoError(ErrorText("Error deleting ", path, error), error);
    }
}

int TryRenameFile(const char* from, const char* to) noexcept {
    return ::rename(from, to) == 0 ? 0 : errno;
}

void RenameFile(const std::string& from, const std::string& to) {
    if (int error = TryRenameFile(from.c_str(), to.c_str()); error != 0) {
        throw IoError(ErrorText("Error renaming ", from, error), error);
    }
}

// ---------------------------------------------------------------------------------------------

FileHandle::~FileHandle() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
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
    Close();
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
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
    Close();
    return OpenForWriting(path, O_WRONLY, fd_);
}

int FileHandle::OpenReadWrite(const char* path) noexcept {
    Close();
    return OpenForWriting(path, O_RDWR, fd_);
}

int FileHandle::CreateExclusive(const char* path) noexcept {
    Close();
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return errno;
    }
    fd_ = fd;
    return 0;
}

int FileHandle::CreateTruncate(const char* path) noexcept {
    Close();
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
    IoResult result;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    while (result.count < count) {
        ssize_t n = ::read(fd_, bytes + result.count, count - result.count);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            result.error = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        result.count += static_cast<std::size_t>(n);
    }
    return result;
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
    IoResult result;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    while (result.count < count) {
        ssize_t n = ::write(fd_, bytes + result.count, count - result.count);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            result.error = errno;
            break;
        }
        if (n == 0) {
            // A device that takes nothing and reports nothing: treat it as full.
            result.error = ENOSPC;
            break;
        }
        result.count += static_cast<std::size_t>(n);
    }
    return result;
}

IoResult FileHandle::ReadAt(void* buffer, std::size_t count, std::uint64_t offset) noexcept {
    IoResult result;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    while (result.count < count) {
        ssize_t n = ::pread(fd_, bytes + result.count, count - result.count,
                            static_cast<off_t>(offset + result.count));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            result.error = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        result.count += static_cast<std::size_t>(n);
    }
    return result;
}

IoResult FileHandle::WriteAt(const void* buffer, std::size_t count, std::uint64_t offset) noexcept {
    IoResult result;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    while (result.count < count) {
        ssize_t n = ::pwrite(fd_, bytes + result.count, count - result.count,
                             static_cast<off_t>(offset + result.count));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            result.error = errno;
            break;
        }
        if (n == 0) {
            result.error = ENOSPC;
            break;
        }
        result.count += static_cast<std::size_t>(n);
    }
    return result;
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

// ---------------------------------------------------------------------------------------------

namespace {

using OpenCall = int (FileHandle::*)(const char*) noexcept;

File OpenOrThrow(const std::string& path, OpenCall call, const char* what) {
    FileHandle handle;
    if (int error = (handle.*call)(path.c_str()); error != 0) {
        throw IoError(ErrorText(what, path, error), error);
    }
    return File(std::move(handle), path);
}

}  // namespace

File File::OpenRead(const std::string& path) {
    return OpenOrThrow(path, &FileHandle::OpenRead, "Error opening ");
}

File File::OpenWrite(const std::string& path) {
    return OpenOrThrow(path, &FileHandle::OpenWrite, "Error opening ");
}

File File::OpenReadWrite(const std::string& path) {
    return OpenOrThrow(path, &FileHandle::OpenReadWrite, "Error opening ");
}

File File::CreateExclusive(const std::string& path) {
    return OpenOrThrow(path, &FileHandle::CreateExclusive, "Error creating ");
}

File File::CreateTruncate(const std::string& path) {
    return OpenOrThrow(path, &FileHandle::CreateTruncate, "Error creating ");
}

void File::Fail(const char* what, int error) const {
    throw IoError(ErrorText(what, path_, error), error);
}

std::size_t File::Read(void* buffer, std::size_t count) {
    IoResult r = handle_.Read(buffer, count);
    if (r.error != 0) {
        Fail("Error reading ", r.error);
    }
    return r.count;
}

std::size_t File::ReadAt(void* buffer, std::size_t count, std::uint64_t offset) {
    IoResult r = handle_.ReadAt(buffer, count, offset);
    if (r.error != 0) {
        Fail("Error reading ", r.error);
    }
    return r.count;
}

std::size_t File::ReadSome(void* buffer, std::size_t count) {
    IoResult r = handle_.ReadSome(buffer, count);
    if (r.error != 0) {
        Fail("Error reading ", r.error);
    }
    return r.count;
}

std::size_t File::Write(const void* buffer, std::size_t count) noexcept {
    IoResult r = handle_.Write(buffer, count);
    lastError_ = r.error;
    return r.count;
}

std::size_t File::WriteAt(const void* buffer, std::size_t count, std::uint64_t offset) noexcept {
    IoResult r = handle_.WriteAt(buffer, count, offset);
    lastError_ = r.error;
    return r.count;
}

void File::Seek(std::uint64_t offset) {
    if (int error = handle_.Seek(offset); error != 0) {
        Fail("Error positioning in ", error);
    }
}

std::uint64_t File::Tell() const {
    std::uint64_t at = 0;
    if (int error = handle_.Tell(at); error != 0) {
        Fail("Error positioning in ", error);
    }
    return at;
}

std::uint64_t File::Size() const {
    std::uint64_t size = 0;
    if (int error = handle_.Size(size); error != 0) {
        Fail("Error reading the size of ", error);
    }
    return size;
}

void File::Truncate(std::uint64_t size) {
    if (int error = handle_.Truncate(size); error != 0) {
        Fail("Error truncating ", error);
    }
}

FileStat File::Stat() const {
    FileStat st;
    if (int error = handle_.Stat(st); error != 0) {
        Fail("Error reading the attributes of ", error);
    }
    return st;
}

int File::Sync() noexcept {
    int error = handle_.Sync();
    if (error != 0) {
        lastError_ = error;
    }
    return error;
}

int File::Close() noexcept {
    int error = handle_.Close();
    if (error != 0) {
        lastError_ = error;
    }
    return error;
}

// ---------------------------------------------------------------------------------------------

ReplacementFile::~ReplacementFile() {
    Discard();
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : file_(std::move(other.file_)),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)) {
    other.temporary_.clear();
}

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
    if (this != &other) {
        Discard();
        file_ = std::move(other.file_);
        target_ = std::move(other.target_);
        temporary_ = std::move(other.temporary_);
        other.temporary_.clear();
    }
    return *this;
}

int ReplacementFile::TryCreate(const std::string& target) noexcept {
    Discard();
    if (IsReadOnlyFile(target.c_str())) {
        return kReadOnlyError;
    }
    try {
        static std::atomic<unsigned> counter{0};
        std::string stem = DirectoryOf(target) + "/." + NameOf(target) + ".";
        int error = EEXIST;
        for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            unsigned long tag = static_cast<unsigned long>(now.tv_nsec) ^
                                (static_cast<unsigned long>(::getpid()) << 20) ^
                                (counter.fetch_add(1) * 2654435761u);
            std::string candidate = stem + std::to_string(tag % 1000000u) + ".tmp";
            FileHandle handle;
            error = handle.CreateExclusive(candidate.c_str());
            if (error == 0) {
                file_ = File(std::move(handle), candidate);
                target_ = target;
                temporary_ = candidate;
            }
        }
        return error;
    } catch (...) {
        return ENOMEM;
    }
}

ReplacementFile ReplacementFile::Create(const std::string& target) {
    ReplacementFile replacement;
    if (int error = replacement.TryCreate(target); error != 0) {
        throw IoError(ErrorText("Error creating ", target, error), error);
    }
    return replacement;
}

int ReplacementFile::Commit() noexcept {
    if (temporary_.empty()) {
        return EBADF;
    }
    int error = file_.Sync();
    int closeError = file_.Close();
    if (error == 0) {
        error = closeError;
    }
    if (error == 0) {
        error = TryRenameFile(temporary_.c_str(), target_.c_str());
    }
    if (error != 0) {
        Discard();
        return error;
    }
    temporary_.clear();
    return 0;
}

void ReplacementFile::Discard() noexcept {
    file_.Close();
    if (!temporary_.empty()) {
        TryRemoveFile(temporary_.c_str());
        temporary_.clear();
    }
}

}  // namespace tarnel
