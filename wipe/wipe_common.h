// What the wipe jobs share beyond the overwrite data: the texts they assemble, the warning for
// filesystems where overwriting cannot reach the old blocks, the duplicate check of the wipe
// list, percentages that never divide by zero, and the reopening of a file between passes.
//
// Promises: texts are the system's own ("\r" breaks a line); nothing here shows a message unless
// its name says so.
// Needs: a Host, platform/.
#pragma once

#include <signal.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/file_list.h"
#include "host/host.h"
#include "platform/file.h"
#include "platform/mounts.h"
#include "wipe/background_sync.h"
#include "wipe/wipe_settings.h"

namespace tarnel {

inline constexpr char kCR = '\r';

// "Passes selected: " + passes.
std::string PassesSelectedText(const WipeSettings& settings);

// round(done / total x 100); a total of 0 counts as complete once anything is done.
std::int64_t WipePercent(std::uint64_t done, std::uint64_t total) noexcept;

// Shows "File list contains duplicate file names." when two neighbouring lines are equal;
// true when the list is free of them.
bool CheckNoDuplicates(Host& host, const FileList& list);

// The warning before a list job's confirmation, when any listed file lies on a copy-on-write
// filesystem or shares its blocks with another file. Nothing when none does.
void WarnIfListCannotBeOverwritten(Host& host, const std::vector<std::string>& paths);
// The same for a drive job over the filesystem mounted at mountPoint.
void WarnIfDriveCannotBeOverwritten(Host& host, const std::string& mountPoint,
                                    const std::string& fsType);

// The warnings before a list job's confirmation where it cannot do what the user may think,
// one for each kind that applies: files with other hard links (a file wipe leaves those names
// as empty files), files whose data passes through a journal that this process cannot clear,
// and, without root, other users' files (a file wipe cannot tell whether they are held open, a
// slack wipe cannot hold them and skips them). Nothing when none applies.
void WarnOfListLimits(Host& host, const std::vector<std::string>& paths, bool fileWipe);
// The same for a drive job: without root, root's reserve (free-space wipe) and other users'
// files (slack wipe); a data=journal filesystem whose journal cannot be cleared.
void WarnOfDriveLimits(Host& host, const MountEntry& mount, bool freeSpace);

// Which filesystem a drive job acts on, for its confirmation:
// "Filesystem: <device> (<type>) mounted on <mount point>".
std::string FilesystemText(const MountEntry& mount);

// "<mount point> is a remote drive.  Only\rlocal drives can be wiped."
std::string RemoteDriveText(const std::string& mountPoint);

// The root directory of a mount point, ending in "/".
std::string RootDirectory(const std::string& mountPoint);

// Opens the file of path again for the next pass, for writing, without the held-open probe;
// the handle stays closed when path no longer names the file that `before` describes.
void ReopenSameFile(FileHandle& handle, const std::string& path, const FileStat& before) noexcept;

// The journals a job has written through, erased at its end (platform/writeback.h): where that
// cannot be done, and copies of the data may stay in a journal, the user is told after the job.
class JournalEraser {
  public:
    // A file of the job: its filesystem's journal is to be erased; dataInJournal when the file
    // kept its data inline or journalled it (so its content went through the journal).
    void Note(const std::string& path, bool dataInJournal);
    // The filesystem of a drive job: the whole of it passed through the journal.
    void NoteDrive(const MountEntry& mount);
    // Erases each noted journal; shows a warning for each that kept copies.
    void EraseAll(Host& host);

  private:
    struct Noted {
        MountEntry mount;
        bool dataInJournal = false;
    };
    void Add(const MountEntry& mount, bool dataInJournal);
    std::vector<Noted> noted_;
    std::vector<MountEntry> table_;  // read once, at the first file
};

// While alive, a file growing past the process's size limit fails with EFBIG instead of
// raising SIGXFSZ.
class FileSizeSignalGuard {
  public:
    FileSizeSignalGuard() noexcept;
    ~FileSizeSignalGuard();
    FileSizeSignalGuard(const FileSizeSignalGuard&) = delete;
    FileSizeSignalGuard& operator=(const FileSizeSignalGuard&) = delete;

  private:
    struct sigaction previous_ = {};
};

// What a long pass has written so far, sent on to the device while the pass goes on: early
// writeback of every finished stretch, and now and then a sync in the background (optional).
class WritebackPacer {
  public:
    WritebackPacer(int fd, BackgroundSync* sync) noexcept : fd_(fd), sync_(sync) {}
    // position: the bytes written to the file so far in this pass.
    void Written(std::uint64_t position);
    // The pass goes on in another file.
    void Reset(int fd) noexcept {
        fd_ = fd;
        started_ = 0;
        synced_ = 0;
    }

  private:
    static constexpr std::uint64_t kStretch = 8u << 20;
    static constexpr std::uint64_t kSyncStretch = 16u << 20;
    int fd_;
    BackgroundSync* sync_;
    std::uint64_t started_ = 0;
    std::uint64_t synced_ = 0;
};

}  // namespace tarnel
