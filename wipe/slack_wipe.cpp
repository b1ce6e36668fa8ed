#include "wipe/slack_wipe.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/file_list.h"
#include "host/progress_scope.h"
#include "host/session.h"
#include "host/texts.h"
#include "platform/directory_search.h"
#include "platform/exclusive_open.h"
#include "platform/extended_attributes.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "platform/io_error.h"
#include "platform/mounts.h"
#include "platform/shared_extents.h"
#include "platform/write_lease.h"
#include "wipe/wipe_common.h"

namespace tarnel {

namespace {

[[noreturn]] void Fail(const char* what, const std::string& path, int error) {
    throw IoError(std::string(what) + path + " (" + std::strerror(error) + ")", error);
}

bool IsHidden(const std::string& name) noexcept {
    return !name.empty() && name[0] == '.';
}

std::string SlackCaption(const WipeSettings& settings) {
    return std::to_string(settings.passes) + "-Pass Slack Wipe";
}

std::string CountsText(const SlackWiper& wiper) {
    return "Files with slack wiped: " + std::to_string(wiper.WipedCount) + kCR +
           "Read-only/open files skipped: " + std::to_string(wiper.SkippedCount);
}

JobOutcome SlackOutcome(Host& host, const SlackWiper& wiper) {
    if (wiper.writeFailed()) {
        return JobOutcome::Failed;
    }
    return host.session().wipeCancelFlag ? JobOutcome::Cancelled : JobOutcome::Finished;
}

}  // namespace

void SlackWiper::WipeFileSlack(const std::string& path) {
    Session& session = host_.session();
    FileHandle file;
    if (OpenWriteExclusive(file, path.c_str(), false) != 0) {
        ++SkippedCount;
        return;
    }
    // Held from here to the final cut: any other open waits until the file is as it was. The
    // lease is granted only to the sole opener, so it is the held-open test as well. A file
    // that cannot be held (another user's, without root; no leases on this filesystem) could
    // be appended to between any two steps, and what was appended be cut off: it is skipped.
    WriteLease lease(file.fd());
    if (!lease.held()) {
        ++SkippedCount;
        return;
    }
    // Opening for writing changes neither time, so the open file tells them as they were.
    FileStat before;
    if (int error = file.Stat(before); error != 0) {
        Fail("Error reading the size of ", path, error);
    }
    ++WipedCount;
    host_.SetSlackPanel(AsciiLower(path));
    host_.ProcessEvents();

    const std::uint64_t size = before.size;
    // A last cluster that is a hole has no block on the device, and writing would make one.
    // Inline data lives in the inode: there is no cluster, and no slack.
    if (clusterSize == 0 || size % clusterSize == 0 ||
        IsHoleUpTo(file.fd(), size - size % clusterSize, size) || HasInlineData(file.fd())) {
        lease.Release();
        if (int error = file.Close(); error != 0) {
            Fail("Error closing ", path, error);
        }
        return;
    }
    const std::uint64_t slack = clusterSize - size % clusterSize;
    // What a write or a cut takes away (file capabilities), to be set again afterwards.
    const std::vector<ExtendedAttribute> attributes = ReadExtendedAttributes(file.fd());
    if (journal != nullptr) {
        journal->Note(path, JournalsItsData(file.fd()));
    }

    bool reported = false;
    auto writeFailed = [&] {
        if (!reported) {
            reported = true;
            writeFailed_ = true;
            host_.ShowError("Error writing over slack on " + path);
            session.wipeCancelFlag = true;
        }
    };
    for (unsigned pass = 1; pass <= settings_.passes && !session.wipeCancelFlag; ++pass) {
        std::uint64_t pos = 0;
        while (pos < slack && !session.wipeCancelFlag) {
            const std::size_t k = slack - pos < kWipeBlockSize
                                      ? static_cast<std::size_t>(slack - pos)
                                      : kWipeBlockSize;
            data_.Fill(buffer_, k, pass);
            if (file.WriteAt(buffer_, k, size + pos).count < k) {
                writeFailed();
            }
            pos += k;
        }
        // The pass is on the device before the next; the file stays open, so the lease holds.
        if (file.Sync() != 0) {
            writeFailed();
        }
    }

    // Cut back only what this job added. A lease that an opener has waited on for longer than
    // the system's lease-break time is taken away by the kernel; a file of another length has
    // then been written by someone else, and cutting it would lose what they wrote.
    FileStat now;
    if (int error = file.Stat(now); error != 0) {
        Fail("Error reading the size of ", path, error);
    }
    if (now.size > size + slack || now.size < size) {
        // Let the other program go on before the message waits for the user.
        lease.Release();
        // Every pass is on the device already; the file now belongs to the other program.
        file.Drop();
        host_.ShowWarning(path + " was changed by another program during the slack wipe." + kCR +
                          "Its length was left as it is, so that nothing written to it is lost.");
        return;
    }
    if (int error = file.Truncate(size); error != 0) {
        Fail("Error restoring the length of ", path, error);
    }
    const int restored = RestoreExtendedAttributes(file.fd(), attributes);
    // The system discards any error of restoring the stamp and attributes; the set-ID bits that
    // a write clears come back with the mode.
    (void)file.SetMode(before.mode & 07777);
    (void)file.SetTimes(before.accessTime, before.modifyTime);
    // The cut is not: until it is on the device, a crash would leave the file longer by the
    // overwritten slack.
    if (int error = file.Sync(); error != 0) {
        Fail("Error restoring the length of ", path, error);
    }
    lease.Release();
    if (int error = file.Close(); error != 0) {
        Fail("Error closing ", path, error);
    }
    if (restored != 0) {
        host_.ShowWarning("The extended attributes of " + path +
                          " that the write removed could not be set again (" +
                          std::strerror(restored) + ")." + kCR +
                          "File capabilities need root to be set.");
    }
}

void SlackWiper::WalkDirectory(const std::string& dir) {
    if (WalkDepth == kWalkDepthLimit) {
        return;
    }
    ++WalkDepth;
    Session& session = host_.session();
    // The walk keeps to the filesystem of the directory it started in.
    auto onOurFilesystem = [this](const FileStat& stat) {
        if (!deviceKnown_) {
            deviceKnown_ = true;
            device_ = stat.device;
        }
        return stat.device == device_;
    };

    DirectoryEntry entry;
    {
        DirectorySearch files;
        if (files.Open(dir.c_str()) == 0 && onOurFilesystem(files.self())) {
            while (!session.wipeCancelFlag && files.Next(entry)) {
                if (entry.stat.isRegular() && !IsHidden(entry.name) &&
                    entry.stat.device == device_) {
                    WipeFileSlack(dir + entry.name);
                }
            }
        }
    }
    if (!session.wipeCancelFlag) {
        DirectorySearch directories;
        if (directories.Open(dir.c_str()) == 0 && onOurFilesystem(directories.self())) {
            while (!session.wipeCancelFlag && directories.Next(entry)) {
                if (entry.stat.isDirectory() && !IsHidden(entry.name) &&
                    entry.stat.device == device_) {
                    WalkDirectory(dir + entry.name + "/");
                }
            }
        }
    }
    --WalkDepth;
}

JobOutcome WipeSlackInList(Host& host, const WipeSettings& settings) {
    Session& session = host.session();
    const FileList& list = session.wipeList;
    const std::size_t n = list.Count();
    WarnIfListCannotBeOverwritten(host, list.Lines());
    WarnOfListLimits(host, list.Lines(), false);
    if (host.MessageBox(MessageKind::Confirmation, Buttons::OkCancel,
                        "Wipe slack on the " + FileCountText(n) + " in the list?" + kCR +
                            PassesSelectedText(settings),
                        Question::WipeConfirmation) != Answer::Ok) {
        return JobOutcome::NotStarted;
    }
    if (!CheckNoDuplicates(host, list)) {
        return JobOutcome::NotStarted;
    }

    std::string result;
    JobOutcome outcome = JobOutcome::Finished;
    JournalEraser journal;
    {
        SlackScope scope(host, SlackCaption(settings));
        OverwriteData data(settings);
        auto buffer = std::make_unique<std::uint8_t[]>(kWipeBlockSize);
        SlackWiper wiper(host, settings, data, buffer.get());
        wiper.journal = &journal;
        for (std::size_t i = 0; i < list.Count() && !session.wipeCancelFlag; ++i) {
            const std::string path = list.Line(i);
            wiper.clusterSize = ClusterSize(path);
            wiper.WipeFileSlack(path);
        }
        host.waitPumping(500);
        scope.Close();
        buffer.reset();
        result = CountsText(wiper);
        outcome = SlackOutcome(host, wiper);
    }
    journal.EraseAll(host);
    host.ShowInformation(result);
    return outcome;
}

JobOutcome WipeSlackOnDrive(Host& host, const WipeSettings& settings) {
    const MountEntry mount = MountOf(host.session().options.WipeDrive);
    if (IsRemoteFsType(mount.fsType)) {
        host.ShowError(RemoteDriveText(mount.mountPoint));
        return JobOutcome::NotStarted;
    }
    WarnIfDriveCannotBeOverwritten(host, mount.mountPoint, mount.fsType);
    WarnOfDriveLimits(host, mount, false);
    if (host.MessageBox(MessageKind::Confirmation, Buttons::OkCancel,
                        "Wipe the slack on all drive " + mount.mountPoint + " files?" + kCR +
                            FilesystemText(mount) + kCR + PassesSelectedText(settings),
                        Question::WipeConfirmation) != Answer::Ok) {
        return JobOutcome::NotStarted;
    }

    std::string result;
    JobOutcome outcome = JobOutcome::Finished;
    {
        SlackScope scope(host, SlackCaption(settings));
        OverwriteData data(settings);
        auto buffer = std::make_unique<std::uint8_t[]>(kWipeBlockSize);
        SlackWiper wiper(host, settings, data, buffer.get());
        wiper.clusterSize = ClusterSize(mount.mountPoint);
        wiper.WalkDirectory(RootDirectory(mount.mountPoint));
        buffer.reset();
        scope.Close();
        result = CountsText(wiper);
        outcome = SlackOutcome(host, wiper);
    }
    JournalEraser journal;
    journal.NoteDrive(mount);
    journal.EraseAll(host);
    host.ShowInformation(result);
    return outcome;
}

}  // namespace tarnel
