// Files over POSIX: RAII handles, the open modes the jobs need, positioned and sequential I/O,
// size, truncation, fsync, checked close, stat, and replacing a file by a complete new one.
//
// Two layers:
// - FileHandle: a bare descriptor. Every call is noexcept and reports errno (0 = success); paths
//   are C strings; no heap. For callers that handle every error themselves (the wipers, the
//   self-extracting stub, the output writer's flush).
// - File: a FileHandle with its path, whose calls throw tarnel::IoError (platform/io_error.h)
//   for failures that no rule of the program names. Writes never throw: a short count is the
//   program's named "write error", so File::Write returns the count and keeps the errno.
//
// Promises:
// - Nothing is opened for writing through a symbolic link (O_NOFOLLOW on the last component).
// - A regular file whose mode has no write bit is refused for writing, truncation and
//   replacement with EROFS (kReadOnlyError), also when the process runs as root.
// - New files get the mode 0666 less the umask.
// - Reads and writes retry EINTR and partial transfers; a read returns fewer bytes than asked
//   only at the end of the file or on an error; a write only when the device stopped taking
//   bytes or failed.
// - The destructor and Drop() close without reporting; outputs must call Close() and check it.
//   Every call that reports an error or a count is [[nodiscard]]: a caller that has a reason
//   not to look says so where it ignores the result.
// Needs: POSIX (Linux). No Qt.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <utility>

namespace tarnel {

class NewFile;
class TargetDirectory;

// How a new file's mode is chosen when it replaces nothing: 0666 or 0777 less the umask.
enum class NewFileKind { Plain, Executable };
// What a caller found under a name just before it creates the new file for it
// (platform/new_file.h).
enum class NameSeen {
    NotLooked,  // the caller did not look: the name is looked up when the file is created
    Nothing,    // nothing had the name (the look-up gave ENOENT)
};

// The errno with which a read-only file (a regular file without any write bit) is refused.
inline constexpr int kReadOnlyError = EROFS;

// Bytes moved and the errno that stopped the transfer (0 when all were moved or at end of file).
struct IoResult {
    std::size_t count = 0;
    int error = 0;
};

struct FileStat {
    std::uint64_t size = 0;
    std::uint32_t mode = 0;  // st_mode: type and permission bits
    dev_t device = 0;
    ino_t inode = 0;
    timespec accessTime = {};
    timespec modifyTime = {};
    std::uint64_t links = 0;  // hard links
    uid_t owner = 0;
    gid_t group = 0;
    bool isRegular() const noexcept { return S_ISREG(mode); }
    bool isDirectory() const noexcept { return S_ISDIR(mode); }
    bool isSymlink() const noexcept { return S_ISLNK(mode); }
    // A regular file with no write bit for anyone: the read-only rule.
    bool isReadOnly() const noexcept { return S_ISREG(mode) && (mode & 0222) == 0; }
};

// ---------------------------------------------------------------------------------------------
// Path queries (no symbolic link is followed unless followLinks).

// errno, 0 on success.
[[nodiscard]] int TryStatPath(const char* path, FileStat& out, bool followLinks = false) noexcept;
FileStat StatPath(const std::string& path, bool followLinks = false);  // throws IoError
// fstatat of a name in an open directory, never following a link; errno.
[[nodiscard]] int TryStatAt(int directory, const char* name, FileStat& out) noexcept;
// Something (file, directory, link, even a dangling one) exists under the name.
[[nodiscard]] bool PathExists(const char* path) noexcept;
[[nodiscard]] bool IsRegularFile(const char* path) noexcept;  // a regular file, not a link to one
[[nodiscard]] bool IsDirectory(const char* path) noexcept;    // follows links
// A regular file whose mode has no write bit.
[[nodiscard]] bool IsReadOnlyFile(const char* path) noexcept;
// Same file: same device and inode, whatever the spelling of the paths (links followed).
[[nodiscard]] bool IsSameFile(const char* a, const char* b) noexcept;

[[nodiscard]] int TryRemoveFile(const char* path) noexcept;  // unlink; errno
void RemoveFile(const std::string& path);                    // throws IoError
[[nodiscard]] int TryRenameFile(const char* from, const char* to) noexcept;
void RenameFile(const std::string& from, const std::string& to);  // throws IoError

// ---------------------------------------------------------------------------------------------

class FileHandle {
  public:
    FileHandle() noexcept = default;
    explicit FileHandle(int fd) noexcept : fd_(fd) {}
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool isOpen() const noexcept { return fd_ >= 0; }
    int fd() const noexcept { return fd_; }
    int release() noexcept;  // gives up ownership of the descriptor

    // Opens; each returns errno (0 = success) and replaces what *this held.
    // Shared read-only.
    [[nodiscard]] int OpenRead(const char* path) noexcept;
    // Shared read-only, and only a regular file (a link to one is followed): anything else (a
    // FIFO, a device, a directory) is refused with EINVAL, and the open never blocks on it.
    [[nodiscard]] int OpenRegularRead(const char* path) noexcept;
    // An existing file for writing (or reading and writing), never truncated, never through a link;
    // refuses a read-only file with kReadOnlyError.
    [[nodiscard]] int OpenWrite(const char* path) noexcept;
    [[nodiscard]] int OpenReadWrite(const char* path) noexcept;
    // A new file (O_EXCL): fails with EEXIST when anything has the name.
    [[nodiscard]] int CreateExclusive(const char* path) noexcept;
    // Creates or truncates to 0 bytes, never through a link; refuses a read-only file.
    [[nodiscard]] int CreateTruncate(const char* path) noexcept;

    // Sequential: full transfers as far as the file or device allows.
    [[nodiscard]] IoResult Read(void* buffer, std::size_t count) noexcept;
    [[nodiscard]] IoResult Write(const void* buffer, std::size_t count) noexcept;
    // One read(2) of at most count bytes (EINTR retried): for readers that take what comes.
    [[nodiscard]] IoResult ReadSome(void* buffer, std::size_t count) noexcept;
    // Positioned (pread/pwrite): the file position does not move.
    [[nodiscard]] IoResult ReadAt(void* buffer, std::size_t count, std::uint64_t offset) noexcept;
    [[nodiscard]] IoResult WriteAt(const void* buffer, std::size_t count,
                                   std::uint64_t offset) noexcept;

    [[nodiscard]] int Seek(std::uint64_t offset) noexcept;  // absolute
    [[nodiscard]] int Tell(std::uint64_t& offset) const noexcept;
    [[nodiscard]] int Size(std::uint64_t& size) const noexcept;
    [[nodiscard]] int Truncate(std::uint64_t size) noexcept;
    [[nodiscard]] int Sync() noexcept;  // fsync
    [[nodiscard]] int Stat(FileStat& out) const noexcept;
    [[nodiscard]] int SetTimes(const timespec& accessTime,
                               const timespec& modifyTime) noexcept;  // futimens
    [[nodiscard]] int SetMode(std::uint32_t mode) noexcept;           // fchmod, permission bits
    // Closes and reports what close(2) reported; the handle is closed afterwards either way.
    // Closing a handle that is not open returns 0.
    [[nodiscard]] int Close() noexcept;
    // Closes without reporting, as the destructor does: for an input, or for an output that is
    // being thrown away, where nothing close(2) could say changes what happens next.
    void Drop() noexcept;

  private:
    int fd_ = -1;
};

// ---------------------------------------------------------------------------------------------

class File {
  public:
    File() = default;
    File(FileHandle handle, std::string path)
        : handle_(std::move(handle)), path_(std::move(path)) {}

    // Throw IoError on failure; the message names the path.
    static File OpenRead(const std::string& path);
    static File OpenWrite(const std::string& path);
    static File OpenReadWrite(const std::string& path);
    static File CreateExclusive(const std::string& path);
    static File CreateTruncate(const std::string& path);

    bool isOpen() const noexcept { return handle_.isOpen(); }
    const std::string& path() const noexcept { return path_; }
    FileHandle& handle() noexcept { return handle_; }

    // Reads up to count bytes, fewer only at the end of the file; throws on an error.
    [[nodiscard]] std::size_t Read(void* buffer, std::size_t count);
    [[nodiscard]] std::size_t ReadAt(void* buffer, std::size_t count, std::uint64_t offset);
    // One read(2) of at most count bytes; 0 at the end; throws on an error.
    [[nodiscard]] std::size_t ReadSome(void* buffer, std::size_t count);
    // Returns the bytes written; fewer than count means the write failed (lastError() says why:
    // ENOSPC, EDQUOT, EFBIG, EIO, ...). Never throws.
    [[nodiscard]] std::size_t Write(const void* buffer, std::size_t count) noexcept;
    [[nodiscard]] std::size_t WriteAt(const void* buffer, std::size_t count,
                                      std::uint64_t offset) noexcept;
    int lastError() const noexcept { return lastError_; }

    void Seek(std::uint64_t offset);
    std::uint64_t Tell() const;
    std::uint64_t Size() const;
    void Truncate(std::uint64_t size);
    FileStat Stat() const;

    // For outputs both are part of writing: they return errno (0 = success) instead of
    // throwing, so that the caller reports "Write error, disk may be full." as for a short write.
    [[nodiscard]] int Sync() noexcept;
    [[nodiscard]] int Close() noexcept;
    // Closes without reporting (FileHandle::Drop): inputs, and outputs being thrown away.
    void Drop() noexcept { handle_.Drop(); }

  private:
    [[noreturn]] void Fail(const char* what, int error) const;

    FileHandle handle_;
    std::string path_;
    int lastError_ = 0;
};

// ---------------------------------------------------------------------------------------------

// A complete new file in place of `target`, by the rule of platform/new_file.h: an unlinked
// (or, as a fallback, hidden and registered) file of mode 0600 in the target's directory, which
// Commit() gives the replaced file's mode, owner and group (or 0666 less the umask, 0777 for an
// executable), syncs and links into place, then syncs the directory. Until then the target is
// untouched; destroying an uncommitted replacement leaves nothing behind. A target that exists
// and is not a regular file is refused (EISDIR, kNotRegularError), and so is a read-only one.
class ReplacementFile {
  public:
    ReplacementFile();
    ~ReplacementFile();
    ReplacementFile(ReplacementFile&& other) noexcept;
    ReplacementFile& operator=(ReplacementFile&& other) noexcept;

    // errno (0 = success). The first opens the target's directory for this file alone; the
    // second works in a directory the job opened once, with name a plain file name in it
    // (seen: what the caller found under the name a moment ago, see NewFile::Create).
    [[nodiscard]] int TryCreate(const std::string& target,
                                NewFileKind kind = NewFileKind::Plain) noexcept;
    [[nodiscard]] int TryCreateIn(const TargetDirectory& directory,
                                  const std::string& directoryPath, const std::string& name,
                                  NewFileKind kind = NewFileKind::Plain,
                                  NameSeen seen = NameSeen::NotLooked) noexcept;
    // Throws IoError.
    static ReplacementFile Create(const std::string& target);

    File& file() noexcept { return file_; }
    const std::string& target() const noexcept { return target_; }

    // errno (0 = success). On failure nothing new is left and the target stays as it was.
    [[nodiscard]] int Commit() noexcept;
    // Damaged output: kept under a free name beside the target, which stays as it was (see
    // NewFile::CommitBeside); chosen receives the file name used. errno.
    [[nodiscard]] int CommitBeside(std::string& chosen) noexcept;
    // Closes and removes the new file; the target stays as it was.
    void Discard() noexcept;

    // Commit() in the three steps of NewFile (platform/new_file.h) for a batch of files in one
    // directory: PrepareCommit gives the file its mode, SyncPrepared syncs it (on any thread),
    // CommitSynced links it into place without syncing the directory. errno; on failure nothing
    // new is left and the target stays as it was.
    int PrepareCommit() noexcept;
    int SyncPrepared() noexcept;
    int CommitSynced() noexcept;
    // The new file has a hidden name (no O_TMPFILE here), which takes a slot of
    // platform/pending_files.h.
    bool hasTemporaryName() const noexcept;

  private:
    std::unique_ptr<TargetDirectory> ownDirectory_;
    std::unique_ptr<NewFile> newFile_;
    File file_;
    std::string target_;
};

}  // namespace tarnel
