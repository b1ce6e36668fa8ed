#include "wipe/wipe_common.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/texts.h"
#include "platform/exclusive_open.h"
#include "platform/file.h"
#include "platform/io_error.h"
#include "platform/mounts.h"
#include "platform/shared_extents.h"
#include "platform/writeback.h"

namespace tarnel {

std::string PassesSelectedText(const WipeSettings& settings) {
    return "Passes selected: " + std::to_string(settings.passes);
}

std::int64_t WipePercent(std::uint64_t done, std::uint64_t total) noexcept {
    if (total == 0) {
        return done > 0 ? 100 : 0;
    }
    return std::llround(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

bool CheckNoDuplicates(Host& host, const FileList& list) {
    for (std::size_t i = 1; i < list.Count(); ++i) {
        if (list.Line(i) == list.Line(i - 1)) {
            host.ShowError("File list contains duplicate file names.");
            return false;
        }
    }
    return true;
}

namespace {

// A listed file whose blocks an overwrite cannot reach: its filesystem writes anew, or the
// file shares blocks. A file that cannot be examined is left to the job's own open.
bool CannotBeOverwrittenInPlace(const std::string& path, const std::vector<MountEntry>& table) {
    try {
        if (IsCopyOnWriteFsType(MountOf(path, table).fsType)) {
            return true;
        }
    } catch (const IoError&) {
        return false;
    }
    return HasSharedExtents(path.c_str());
}

}  // namespace

void WarnIfListCannotBeOverwritten(Host& host, const std::vector<std::string>& paths) {
    if (paths.empty()) {
        return;
    }
    std::vector<MountEntry> table;
    try {
        table = ReadMountTable();
    } catch (const IoError&) {
        // Without the table only shared blocks can be seen.
    }
    std::uint64_t count = 0;
    for (const std::string& path : paths) {
        if (CannotBeOverwrittenInPlace(path, table)) {
            ++count;
        }
    }
    if (count == 0) {
        return;
    }
    const bool one = count == 1;
    std::string text = "WARNING: " + FileCountText(count) + " in the list " + (one ? "is" : "are") +
                       " on a copy-on-write filesystem or share" + (one ? "s" : "") +
                       " blocks with other files." + kCR +
                       "Overwriting cannot reach the blocks that held " + (one ? "its" : "their") +
                       " old data.";
    host.ShowWarning(text);
}

void WarnIfDriveCannotBeOverwritten(Host& host, const std::string& mountPoint,
                                    const std::string& fsType) {
    if (!IsCopyOnWriteFsType(fsType)) {
        return;
    }
    host.ShowWarning("WARNING: " + mountPoint + " holds a " + fsType +
                     " filesystem, which writes changes to new blocks." + kCR +
                     "Overwriting there cannot reach the blocks that held the old data.");
}

namespace {

bool MountJournalsData(const MountEntry& mount) {
    return mount.superOptions.find("data=journal") != std::string::npos;
}

// Why the journal of the filesystem of fd cannot be cleared; empty when it can, or there is
// none.
std::string JournalBlocked(int fd) {
    switch (ProbeJournalErase(fd)) {
        case JournalErase::NotPermitted:
            return "Without root the journal cannot be cleared";
        case JournalErase::Unsupported:
        case JournalErase::Failed:
            return "This system cannot clear the journal";
        case JournalErase::Erased:
        case JournalErase::NoJournal:
            break;
    }
    return "";
}

std::string Verb(std::uint64_t count, const char* one, const char* many) {
    return count == 1 ? one : many;
}

}  // namespace

void WarnOfListLimits(Host& host, const std::vector<std::string>& paths, bool fileWipe) {
    const uid_t user = ::geteuid();
    std::vector<MountEntry> table;
    try {
        table = ReadMountTable();
    } catch (const IoError&) {
        // Without the table, only the files' own flags can tell.
    }
    std::uint64_t linked = 0;
    std::uint64_t journalled = 0;
    std::uint64_t others = 0;
    std::string journalWhy;
    for (const std::string& path : paths) {
        FileHandle file;
        FileStat stat;
        // Not through a link, not waiting on a FIFO; what cannot be opened is the job's to say.
        if (TryStatPath(path.c_str(), stat) != 0 || !stat.isRegular() ||
            file.OpenRead(path.c_str()) != 0 || file.Stat(stat) != 0 || !stat.isRegular()) {
            continue;
        }
        if (fileWipe && stat.links > 1) {
            ++linked;
        }
        if (user != 0 && stat.owner != user) {
            ++others;
        }
        bool dataInJournal = HasInlineData(file.fd()) || JournalsItsData(file.fd());
        if (!dataInJournal) {
            try {
                dataInJournal = !table.empty() && MountJournalsData(MountOf(path, table));
            } catch (const IoError&) {
            }
        }
        if (dataInJournal) {
            if (std::string why = JournalBlocked(file.fd()); !why.empty()) {
                ++journalled;
                journalWhy = std::move(why);
            }
        }
    }
    if (linked > 0) {
        host.ShowWarning("WARNING: " + FileCountText(linked) + " in the list " +
                         Verb(linked, "has", "have") + " other hard links." + kCR +
                         "Those names stay, as empty files.");
    }
    if (journalled > 0) {
        host.ShowWarning("WARNING: " + FileCountText(journalled) + " in the list " +
                         Verb(journalled, "keeps its", "keep their") +
                         " data in the filesystem's journal (inline data or data=journal)." + kCR +
                         journalWhy + ", and copies stay there.");
    }
    if (others > 0) {
        const bool one = others == 1;
        host.ShowWarning("WARNING: " + FileCountText(others) + " in the list " +
                         (one ? "belongs to another user." : "belong to other users.") + kCR +
                         (fileWipe ? std::string("Without root, Tarnel cannot tell whether "
                                                 "another program holds ") +
                                         (one ? "it" : "them") + " open."
                                   : std::string("Without root ") + (one ? "its" : "their") +
                                         " slack cannot be wiped: " + (one ? "it is" : "they are") +
                                         " skipped."));
    }
}

void WarnOfDriveLimits(Host& host, const MountEntry& mount, bool freeSpace) {
    const bool root = ::geteuid() == 0;
    if (freeSpace && !root) {
        struct statvfs info {};
        if (::statvfs(mount.mountPoint.c_str(), &info) == 0 && info.f_bfree > info.f_bavail) {
            const std::uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
            host.ShowWarning("WARNING: " + mount.mountPoint + " keeps " +
                             std::to_string((info.f_bfree - info.f_bavail) * unit) +
                             " bytes in reserve, for root and for itself." + kCR +
                             "Without root this wipe cannot reach them.");
        }
    }
    if (!freeSpace && !root) {
        host.ShowWarning("WARNING: Without root, the files of other users on " + mount.mountPoint +
                         " are skipped:" + kCR + "they cannot be held against other writers.");
    }
    if (MountJournalsData(mount)) {
        FileHandle directory;
        if (directory.OpenRead(mount.mountPoint.c_str()) == 0) {
            if (const std::string why = JournalBlocked(directory.fd()); !why.empty()) {
                host.ShowWarning("WARNING: " + mount.mountPoint +
                                 " keeps file data in its journal (data=journal)." + kCR + why +
                                 ", and copies stay there.");
            }
        }
    }
}

std::string FilesystemText(const MountEntry& mount) {
    return "Filesystem: " + mount.source + " (" + mount.fsType + ") mounted on " + mount.mountPoint;
}

std::string RemoteDriveText(const std::string& mountPoint) {
    return mountPoint + " is a remote drive.  Only" + kCR + "local drives can be wiped.";
}

std::string RootDirectory(const std::string& mountPoint) {
    if (!mountPoint.empty() && mountPoint.back() == '/') {
        return mountPoint;
    }
    return mountPoint + "/";
}

void ReopenSameFile(FileHandle& handle, const std::string& path, const FileStat& before) noexcept {
    // The caller has synced and closed the pass, checked; what is left is let go.
    handle.Drop();
    if (OpenWriteExclusive(handle, path.c_str(), false) != 0) {
        return;
    }
    FileStat now;
    if (handle.Stat(now) != 0 || now.device != before.device || now.inode != before.inode) {
        // Another file took the name: nothing was written to it.
        handle.Drop();
    }
}

void JournalEraser::Add(const MountEntry& mount, bool dataInJournal) {
    for (Noted& noted : noted_) {
        if (noted.mount.device == mount.device && noted.mount.mountPoint == mount.mountPoint) {
            noted.dataInJournal = noted.dataInJournal || dataInJournal;
            return;
        }
    }
    noted_.push_back({mount, dataInJournal});
}

void JournalEraser::Note(const std::string& path, bool dataInJournal) {
    try {
        if (table_.empty()) {
            table_ = ReadMountTable();
        }
        const MountEntry mount = MountOf(path, table_);
        // Mounted with data=journal, every file's data goes through the journal.
        const bool journalled = mount.superOptions.find("data=journal") != std::string::npos;
        Add(mount, dataInJournal || journalled);
    } catch (const IoError&) {
        // A file that cannot be placed is one whose journal cannot be found either.
    }
}

void JournalEraser::NoteDrive(const MountEntry& mount) {
    Add(mount, true);
}

void JournalEraser::EraseAll(Host& host) {
    for (const Noted& noted : noted_) {
        FileHandle root;
        JournalErase result = JournalErase::NoJournal;
        if (root.OpenRead(noted.mount.mountPoint.c_str()) == 0) {
            result = EraseJournal(root.fd());
        }
        if (result == JournalErase::Erased || result == JournalErase::NoJournal ||
            !noted.dataInJournal) {
            continue;
        }
        const std::string why = result == JournalErase::NotPermitted  ? " without root"
                                : result == JournalErase::Unsupported ? " by this system"
                                                                      : "";
        host.ShowWarning("The journal of " + noted.mount.mountPoint + " could not be cleared" +
                         why + ":" + kCR + "copies of the wiped data may remain in it.");
    }
    noted_.clear();
}

FileSizeSignalGuard::FileSizeSignalGuard() noexcept {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &previous_);
}

FileSizeSignalGuard::~FileSizeSignalGuard() {
    ::sigaction(SIGXFSZ, &previous_, nullptr);
}

void WritebackPacer::Written(std::uint64_t position) {
    if (position >= started_ + kStretch) {
        StartWriteback(fd_, started_, position - started_);
        started_ = position;
    }
    if (sync_ != nullptr && position >= synced_ + kSyncStretch) {
        sync_->Request(fd_);
        synced_ = position;
    }
}

}  // namespace tarnel
