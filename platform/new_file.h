// Placing a complete new file under a name, replacing a regular file only when the new one is
// whole: the rule every target of the programs follows (archives, self-extracting files, split
// files, decrypted files, the stub's extracted files).
//
// Promises:
// - TargetDirectory opens a directory once (O_DIRECTORY|O_NOFOLLOW) and every later call works
//   relative to that descriptor (openat, linkat, renameat, unlinkat), so a directory swapped
//   for a link during a job cannot redirect its files.
// - CheckTarget tells before a job starts whether a name can be replaced: 0 when nothing has
//   the name or it is a regular file with a write bit; EISDIR for a directory;
//   kNotRegularError for anything else that is not a regular file (a symbolic link, a FIFO, a
//   device, a socket); kReadOnlyError for a read-only file. Nothing is ever written through a
//   link.
// - NewFile::Create makes the bytes' home: an unlinked O_TMPFILE file of mode 0600 in the
//   directory, or, where the filesystem lacks O_TMPFILE, a hidden named file (O_EXCL, 0600)
//   registered in platform/pending_files.h so that a signal removes it. Until Commit() nothing
//   under the name changes; Discard() and the destructor leave no file behind. A crash or
//   SIGKILL leaves nothing either with O_TMPFILE.
// - Commit() gives the file, just before it takes the name, the mode of the file it replaces
//   (and its owner and group where the process may; a set-ID bit only with the owner), or for
//   a new name 0666 less the umask (0777 less the umask for NewFileKind::Executable); fsyncs
//   it; links it into place (a new name is linked without replacing anything that appeared
//   meanwhile; a regular file is replaced atomically by rename), closes it (checked) and
//   fsyncs the directory. It checks the name again first, so a target swapped for a link or a
//   FIFO during the job is refused, never replaced. errno on failure: the new file is gone and
//   the name is as it was.
// - CommitBeside() keeps a damaged file without replacing the good one it would have replaced.
// - For many files in one directory, Commit() comes in three steps, so that the syncs of a batch
//   overlap and the directory is synced once for all: Prepare() gives the file its mode (as
//   Commit() would, from what the name holds now); the caller then syncs handle(), and only
//   after that CommitSynced() links it into place (checking the name again, and taking the mode
//   and syncing once more if what the name holds changed meanwhile), without syncing the
//   directory, which the caller then does (SyncDirectoryOf). Either step failing: errno, the new
//   file is gone and the name is as it was.
// - A caller that has just looked the name up and found nothing under it may say so to Create
//   (NameSeen); Create and Prepare then take that for their own look-up, and CommitSynced links
//   the file without replacing anything, learning only then (EEXIST) whether something took the
//   name meanwhile, in which case that is checked and, being a regular file, replaced with its
//   mode taken and synced again, as Commit() does for a name taken between its look-up and its
//   link.
// - TargetDirectory reads the umask once, when it is opened: the files created in it take the
//   umask of that moment.
// - noexcept, no heap: the self-extracting stub links it.
// Needs: Linux (O_TMPFILE, linkat through /proc/self/fd or AT_EMPTY_PATH).
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/file.h"
#include "platform/pending_files.h"

namespace tarnel {

// The errno with which a target that exists and is not a regular file (nor a directory) is
// refused.
inline constexpr int kNotRegularError = ENOTSUP;

// On by default; tests turn it off to run the named fallback of filesystems without O_TMPFILE
// on any filesystem.
void SetUnnamedNewFiles(bool enabled) noexcept;
// Whether a new file is first linked by its descriptor (the default) or through /proc, which is
// what is taken once the kernel refuses the first; tests choose it to run both.
void SetLinkDirectly(bool directly) noexcept;

// The process's umask, read without changing it for longer than two system calls.
std::uint32_t CurrentUmask() noexcept;

// errno of the rule above for a path (0: may be written or replaced).
[[nodiscard]] int CheckTarget(const char* path) noexcept;
// The same for what stat found under a name.
[[nodiscard]] int CheckTargetStat(const FileStat& existing) noexcept;

class TargetDirectory {
  public:
    // errno; "" is the current directory.
    [[nodiscard]] int Open(const char* path) noexcept;
    bool isOpen() const noexcept { return handle_.isOpen(); }
    int fd() const noexcept { return handle_.fd(); }
    // fstatat without following a link; errno (ENOENT: nothing has the name).
    [[nodiscard]] int StatName(const char* name, FileStat& out) const noexcept;
    // CheckTarget for a name in this directory.
    [[nodiscard]] int CheckName(const char* name) const noexcept;
    // The umask when the directory was opened.
    std::uint32_t umask() const noexcept { return umask_; }

  private:
    FileHandle handle_;
    std::uint32_t umask_ = 022;
};

class NewFile {
  public:
    NewFile() noexcept = default;
    ~NewFile() { Discard(); }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // errno: CheckName's refusals, ENAMETOOLONG, or that of creating the file. The directory
    // must stay open until Commit() or Discard().
    [[nodiscard]] int Create(const TargetDirectory& directory, const char* name, NewFileKind kind,
                             NameSeen seen = NameSeen::NotLooked) noexcept;
    bool isOpen() const noexcept { return handle_.isOpen(); }
    FileHandle& handle() noexcept { return handle_; }
    const char* name() const noexcept { return name_; }
    // The hidden name of the fallback file, "" for an unlinked one.
    const char* temporaryName() const noexcept { return temporary_; }

    [[nodiscard]] int Commit() noexcept;
    [[nodiscard]] int Prepare() noexcept;
    [[nodiscard]] int CommitSynced() noexcept;
    // For damaged output: as Commit(), but under a free name beside the file, NAME.damaged (then
    // NAME.damaged2 ... NAME.damaged100), linked without replacing anything; the mode, owner
    // and group of the file under the name when there is one. chosen receives the name used
    // (size bytes at most, 256 is always enough).
    [[nodiscard]] int CommitBeside(char* chosen, std::size_t size) noexcept;
    void Discard() noexcept;

  private:
    [[nodiscard]] int StatTarget(FileStat& existing, bool& replacing) noexcept;
    [[nodiscard]] int TakeMode(const FileStat* existing) noexcept;
    [[nodiscard]] int TakeModeAndSync(const FileStat* existing) noexcept;
    [[nodiscard]] int Place(FileStat& existing, bool replacing) noexcept;
    [[nodiscard]] int SyncDirectory() noexcept;
    [[nodiscard]] int LinkAs(const char* name) noexcept;
    void MakeTemporaryName() noexcept;

    int directory_ = -1;  // borrowed from the TargetDirectory
    std::uint32_t umask_ = 022;
    FileHandle handle_;
    NewFileKind kind_ = NewFileKind::Plain;
    char name_[256] = {};
    char temporary_[kMaxPendingName] = {};
    // Nothing had the name when the caller looked, just before Create().
    bool seenNothing_ = false;
    // What the name held when Prepare() took the mode.
    bool prepared_ = false;
    bool preparedExisting_ = false;
    std::uint32_t preparedMode_ = 0;
    uid_t preparedOwner_ = 0;
    gid_t preparedGroup_ = 0;
};

// fsync of a directory after names changed in it; errno (0 also where directories cannot be
// synced: EINVAL, EROFS).
int SyncDirectoryOf(int directory) noexcept;

}  // namespace tarnel
