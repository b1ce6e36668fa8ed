#include "wipe/wipe_common.h"

#include <cmath>

#include "host/texts.h"
#include "platform/exclusive_open.h"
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
    handle.Close();
    if (OpenWriteExclusive(handle, path.c_str(), false) != 0) {
        return;
    }
    FileStat now;
    if (handle.Stat(now) != 0 || now.device != before.device || now.inode != before.inode) {
        handle.Close();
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
        const MountEntry mount = MountOf(path);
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
