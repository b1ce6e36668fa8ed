#include "platform/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace tarnel {

namespace {

unsigned temporaryCounter = 0;
bool unnamedNewFiles = true;
std::atomic<bool> linkDirectly{true};

}  // namespace

void SetLinkDirectly(bool directly) noexcept {
    linkDirectly.store(directly, std::memory_order_relaxed);
}

void SetUnnamedNewFiles(bool enabled) noexcept {
    unnamedNewFiles = enabled;
}

std::uint32_t CurrentUmask() noexcept {
    // umask can only be read by setting it, so a second call puts the old value back. The strict
    // 077 keeps a file that another thread creates in between closed to group and others.
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return mask;
}

int CheckTargetStat(const FileStat& existing) noexcept {
    // Tested before isRegular, since a directory is not a regular file either and would get the
    // less exact error.
    if (existing.isDirectory()) {
        return EISDIR;
    }
    if (!existing.isRegular()) {
        return kNotRegularError;
    }
    return existing.isReadOnly() ? kReadOnlyError : 0;
}

int CheckTarget(const char* path) noexcept {
    FileStat existing;
    const int error = TryStatPath(path, existing, false);
    if (error == ENOENT) {
        return 0;
    }
    return error != 0 ? error : CheckTargetStat(existing);
}

int TargetDirectory::Open(const char* path) noexcept {
    const int fd =
        ::open(path[0] == '\0' ? "." : path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    handle_ = FileHandle(fd);
    umask_ = CurrentUmask();
    return 0;
}

int TargetDirectory::StatName(const char* name, FileStat& out) const noexcept {
    return TryStatAt(handle_.fd(), name, out);
}

int TargetDirectory::CheckName(const char* name) const noexcept {
    FileStat existing;
    const int error = StatName(name, existing);
    if (error == ENOENT) {
        return 0;
    }
    return error != 0 ? error : CheckTargetStat(existing);
}

void NewFile::MakeTemporaryName() noexcept {
    timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::snprintf(temporary_, sizeof temporary_, ".tarnel-%ld-%u-%06ld.tmp",
                  static_cast<long>(::getpid()), temporaryCounter++, now.tv_nsec / 1000 % 1000000);
}

int NewFile::Create(const TargetDirectory& directory, const char* name, NewFileKind kind,
                    NameSeen seen) noexcept {
    Discard();
    const std::size_t length = std::strlen(name);
    if (length == 0 || length >= sizeof name_) {
        return length == 0 ? ENOENT : ENAMETOOLONG;
    }
    if (seen == NameSeen::NotLooked) {
        if (int refused = directory.CheckName(name); refused != 0) {
            return refused;
        }
    }
    int fd =
        unnamedNewFiles ? ::openat(directory.fd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600) : -1;
    if (!unnamedNewFiles ||
        (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))) {
        // No O_TMPFILE here: a named file that the signal handlers know of.
        int error = EEXIST;
        for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
            MakeTemporaryName();
            fd = ::openat(directory.fd(), temporary_,
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            error = fd < 0 ? errno : 0;
        }
        if (fd < 0) {
            temporary_[0] = '\0';
            return error;
        }
        // A full table only means that a signal would leave this file behind; the job goes on.
        (void)RegisterPendingFile(directory.fd(), temporary_);
    } else if (fd < 0) {
        return errno;
    }
    handle_ = FileHandle(fd);
    directory_ = directory.fd();
    umask_ = directory.umask();
    kind_ = kind;
    seenNothing_ = seen == NameSeen::Nothing;
    prepared_ = false;
    std::memcpy(name_, name, length + 1);
    return 0;
}

int NewFile::LinkAs(const char* name) noexcept {
    // Linking the descriptor itself is the cheaper call, but it may need CAP_DAC_READ_SEARCH
    // (without it the kernel answers ENOENT): then the path through /proc is taken, from then on
    // first.
    if (linkDirectly.load(std::memory_order_relaxed)) {
        if (::linkat(handle_.fd(), "", directory_, name, AT_EMPTY_PATH) == 0) {
            return 0;
        }
        if (errno != ENOENT) {
            return errno;
        }
        linkDirectly.store(false, std::memory_order_relaxed);
    }
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", handle_.fd());
    if (::linkat(AT_FDCWD, self, directory_, name, AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    const int error = errno;
    // Without /proc, only the descriptor itself can be linked.
    if (error == ENOENT && ::linkat(handle_.fd(), "", directory_, name, AT_EMPTY_PATH) == 0) {
        linkDirectly.store(true, std::memory_order_relaxed);
        return 0;
    }
    return error;
}

int NewFile::TakeMode(const FileStat* existing) noexcept {
    std::uint32_t mode = 0;
    if (existing != nullptr) {
        mode = existing->mode & 07777;
        if (kind_ == NewFileKind::Executable) {
            mode |= (mode & 0444u) >> 2;  // execute wherever read is allowed
        }
        FileStat own;
        if (handle_.Stat(own) == 0 &&
            (own.owner != existing->owner || own.group != existing->group) &&
            ::fchown(handle_.fd(), existing->owner, existing->group) != 0) {
            // Another owner's set-ID bits are not handed to this user's file.
            mode &= ~static_cast<std::uint32_t>(S_ISUID | S_ISGID);
        }
    } else {
        mode = (kind_ == NewFileKind::Executable ? 0777u : 0666u) & ~umask_;
    }
    prepared_ = true;
    preparedExisting_ = existing != nullptr;
    if (existing != nullptr) {
        preparedMode_ = existing->mode;
        preparedOwner_ = existing->owner;
        preparedGroup_ = existing->group;
    }
    return handle_.SetMode(mode);
}

int NewFile::TakeModeAndSync(const FileStat* existing) noexcept {
    const int error = TakeMode(existing);
    return error != 0 ? error : handle_.Sync();
}

int SyncDirectoryOf(int directory) noexcept {
    // The new name itself must survive a crash as well as the bytes.
    return ::fsync(directory) != 0 && errno != EINVAL && errno != EROFS ? errno : 0;
}

int NewFile::SyncDirectory() noexcept {
    const int error = SyncDirectoryOf(directory_);
    directory_ = -1;
    return error;
}

int NewFile::CommitBeside(char* chosen, std::size_t size) noexcept {
    if (!handle_.isOpen() || size == 0) {
        return EBADF;
    }
    chosen[0] = '\0';
    // The damaged copy of a file is as private as the file.
    FileStat existing;
    const bool exists = TryStatAt(directory_, name_, existing) == 0 && existing.isRegular();
    int error = TakeModeAndSync(exists ? &existing : nullptr);
    // A named file can be closed before its rename, so a failed close stops it from taking the
    // name. An unnamed one must stay open, as LinkAs reaches it through the descriptor.
    if (error == 0 && temporary_[0] != '\0') {
        error = handle_.Close();
    }
    const std::size_t length = std::strlen(name_);
    for (int attempt = 1; error == 0 && attempt <= 100; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, attempt == 1 ? ".damaged" : ".damaged%d", attempt);
        const std::size_t suffixLength = std::strlen(suffix);
        std::size_t keep = length;
        // A file name holds at most 255 bytes, so the name is cut and the suffix kept whole: 250
        // bytes with ".damaged" keep 247, with ".damaged2" 246.
        if (keep + suffixLength > 255) {
            keep = 255 - suffixLength;
        }
        if (keep + suffixLength + 1 > size) {
            error = ENAMETOOLONG;
            break;
        }
        std::memcpy(chosen, name_, keep);
        std::memcpy(chosen + keep, suffix, suffixLength + 1);
        // Never over anything: a taken name is passed over.
        if (temporary_[0] != '\0') {
            error = ::renameat2(directory_, temporary_, directory_, chosen, RENAME_NOREPLACE) == 0
                        ? 0
                        : errno;
        } else {
            error = LinkAs(chosen);
        }
        if (error == 0) {
            break;
        }
        // A taken name clears the error so that the loop goes on, and the empty chosen records
        // that nothing is placed yet. Any other error ends the loop.
        error = error == EEXIST ? 0 : error;
        chosen[0] = '\0';
    }
    if (error == 0 && chosen[0] == '\0') {
        error = EEXIST;
    }
    if (error == 0 && temporary_[0] != '\0') {
        UnregisterPendingFile(directory_, temporary_);
        temporary_[0] = '\0';
    }
    const int closeError = handle_.Close();
    if (error == 0) {
        error = closeError;
    }
    if (error != 0) {
        chosen[0] = '\0';
        Discard();
        return error;
    }
    return SyncDirectory();
}

int NewFile::StatTarget(FileStat& existing, bool& replacing) noexcept {
    const int statError = TryStatAt(directory_, name_, existing);
    replacing = statError == 0;
    if (statError != 0 && statError != ENOENT) {
        return statError;
    }
    return replacing ? CheckTargetStat(existing) : 0;
}

int NewFile::Commit() noexcept {
    if (!handle_.isOpen()) {
        return EBADF;
    }
    FileStat existing;
    bool replacing = false;
    int error = StatTarget(existing, replacing);
    if (error == 0) {
        error = TakeModeAndSync(replacing ? &existing : nullptr);
    }
    if (error == 0) {
        error = Place(existing, replacing);
    }
    if (error != 0) {
        Discard();
        return error;
    }
    return SyncDirectory();
}

int NewFile::Prepare() noexcept {
    if (!handle_.isOpen()) {
        return EBADF;
    }
    FileStat existing;
    bool replacing = false;
    // Nothing had the name a moment ago; CommitSynced finds out if that changed.
    int error = seenNothing_ ? 0 : StatTarget(existing, replacing);
    if (error == 0) {
        error = TakeMode(replacing ? &existing : nullptr);
    }
    if (error != 0) {
        Discard();
    }
    return error;
}

int NewFile::CommitSynced() noexcept {
    if (!handle_.isOpen() || !prepared_) {
        return EBADF;
    }
    FileStat existing;
    bool replacing = false;
    int error = 0;
    // A name that held nothing is linked without replacing anything (Place), which tells
    // whether something took it meanwhile; a replaced file and a hidden name's rename need the
    // name looked at again.
    if (preparedExisting_ || temporary_[0] != '\0') {
        error = StatTarget(existing, replacing);
    }
    if (error == 0 &&
        (replacing != preparedExisting_ ||
         (replacing && (existing.mode != preparedMode_ || existing.owner != preparedOwner_ ||
                        existing.group != preparedGroup_)))) {
        // What the name holds changed since Prepare(): its mode is taken again, and synced.
        error = TakeModeAndSync(replacing ? &existing : nullptr);
    }
    if (error == 0) {
        error = Place(existing, replacing);
    }
    if (error != 0) {
        Discard();
        return error;
    }
    directory_ = -1;
    return 0;
}

int NewFile::Place(FileStat& existing, bool replacing) noexcept {
    int error = 0;
    if (temporary_[0] != '\0') {
        // The named fallback: closed first, then renamed over whatever regular file is there.
        error = handle_.Close();
        if (error == 0 && ::renameat(directory_, temporary_, directory_, name_) != 0) {
            error = errno;
        }
        if (error == 0) {
            UnregisterPendingFile(directory_, temporary_);
            temporary_[0] = '\0';
        }
        return error;
    }
    if (!replacing) {
        error = LinkAs(name_);
        replacing = error == EEXIST;
        if (replacing) {
            // Something took the name meanwhile: replaced only if it is a regular file, whose
            // mode the new file takes.
            error = TryStatAt(directory_, name_, existing);
            if (error == 0) {
                error = CheckTargetStat(existing);
            }
            if (error == 0) {
                error = TakeModeAndSync(&existing);
            }
        }
    }
    if (error == 0 && replacing) {
        // A hidden name of its own, then an atomic rename over the old file.
        error = EEXIST;
        for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
            MakeTemporaryName();
            error = LinkAs(temporary_);
        }
        if (error == 0) {
            // A full table only means that a signal would leave this name behind.
            (void)RegisterPendingFile(directory_, temporary_);
            if (::renameat(directory_, temporary_, directory_, name_) != 0) {
                error = errno;
                ::unlinkat(directory_, temporary_, 0);
            }
            UnregisterPendingFile(directory_, temporary_);
        }
        temporary_[0] = '\0';
    }
    const int closeError = handle_.Close();
    return error != 0 ? error : closeError;
}

void NewFile::Discard() noexcept {
    handle_.Drop();
    prepared_ = false;
    seenNothing_ = false;
    if (temporary_[0] != '\0' && directory_ >= 0) {
        ::unlinkat(directory_, temporary_, 0);
        UnregisterPendingFile(directory_, temporary_);
    }
    temporary_[0] = '\0';
    directory_ = -1;
}

}  // namespace tarnel
