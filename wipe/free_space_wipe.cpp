#include "wipe/free_space_wipe.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/progress_scope.h"
#include "host/scope_exit.h"
#include "host/session.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "platform/filesystem_reserve.h"
#include "platform/io_error.h"
#include "platform/mounts.h"
#include "platform/writeback.h"
#include "wipe/background_sync.h"
#include "wipe/overwrite_data.h"
#include "wipe/wipe_common.h"

namespace tarnel {

namespace {

// "TWIPED$$.TMP", then "TWIPED01.TMP" to "TWIPED99.TMP" for passes that outgrow one file.
constexpr unsigned kMaxParts = 100;

std::string PartName(const std::string& root, unsigned part) {
    if (part == 0) {
        return root + "TWIPED$$.TMP";
    }
    const char digits[] = {static_cast<char>('0' + part / 10 % 10),
                           static_cast<char>('0' + part % 10), '\0'};
    return root + "TWIPED" + digits + ".TMP";
}

// The filesystem took no more: the normal end of a pass.
bool IsFull(int error) noexcept {
    return error == 0 || error == ENOSPC || error == EDQUOT;
}

[[noreturn]] void Fail(const char* what, const std::string& path, int error) {
    throw IoError(std::string(what) + path + " (" + std::strerror(error) + ")", error);
}

class FreeSpaceJob {
  public:
    FreeSpaceJob(Host& host, const WipeSettings& settings)
        : host_(host), session_(host.session()), settings_(settings) {}

    JobOutcome Run();

  private:
    struct Part {
        FileHandle file;
        std::string name;
        std::uint64_t length = 0;
        std::uint64_t synced = 0;  // of the length, what the last fsync put on the device
    };

    static void SyncPart(Part& part);

    bool RunPass(unsigned pass);
    // Writes over what the earlier passes filled, in place, so that every pass reaches the
    // blocks the first one did.
    void RewriteParts(unsigned pass, WritebackPacer& pacer);
    void Wrote(std::uint64_t count);
    // Trims the free space of drive; the line that says what came of it.
    static std::string TrimText(const std::string& drive);
    // Creates the next temporary file; the creation error is shown unless quietly.
    bool Create(std::vector<Part>& parts, bool quietly);
    // One block into the newest file; where that stores nothing on a full filesystem, after a
    // sync and then into one more file, before the pass is taken as full.
    IoResult WriteBlock(std::vector<Part>& parts, const std::uint8_t* buffer);
    // The first cluster of the block, where clusters are smaller than blocks.
    IoResult WriteCluster(Part& part, const std::uint8_t* buffer);
    void EmptyParts(std::vector<Part>& parts);
    void RemoveMadeFiles() noexcept;

    Host& host_;
    Session& session_;
    const WipeSettings settings_;
    std::string root_;
    std::unique_ptr<OverwriteData> data_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    BackgroundSync background_;
    std::vector<Part> parts_;
    std::uint64_t written_ = 0;
    std::uint64_t total_ = 0;
    std::uint64_t passWritten_ = 0;
    std::vector<std::uint64_t> passBytes_;    // what each finished pass wrote
    std::optional<std::uint64_t> unreached_;  // free bytes left when the first pass was full
    bool refill_ = false;                     // copy-on-write: every pass fills anew
    std::uint32_t cluster_ = 0;
    bool made_[kMaxParts] = {};
    bool creationFailed_ = false;
};

JobOutcome FreeSpaceJob::Run() {
    const MountEntry mount = MountOf(session_.options.WipeDrive);
    const std::string& drive = mount.mountPoint;
    if (IsRemoteFsType(mount.fsType)) {
        host_.ShowError(RemoteDriveText(drive));
        return JobOutcome::NotStarted;
    }
    WarnIfDriveCannotBeOverwritten(host_, drive, mount.fsType);
    WarnOfDriveLimits(host_, mount, true);
    if (settings_.trim) {
        host_.ShowWarning(
            std::string("WARNING: On an SSD overwriting does not reach the old data in spare "
                        "cells.") +
            kCR + "Trim after the wipe lets the device erase the free blocks, when it chooses.");
    }
    if (host_.MessageBox(MessageKind::Confirmation, Buttons::OkCancel,
                         "Wipe the free space on drive " + drive + " ?" + kCR +
                             FilesystemText(mount) + kCR + PassesSelectedText(settings_),
                         Question::WipeConfirmation) != Answer::Ok) {
        return JobOutcome::NotStarted;
    }

    root_ = RootDirectory(drive);
    refill_ = IsCopyOnWriteFsType(mount.fsType);
    unsigned pass = 1;
    {
        // Put back after the files are gone, on every way out.
        ReserveOpening reserve(mount);
        ScopeExit remove([this] { RemoveMadeFiles(); });
        GaugeScope gauge(host_, std::to_string(settings_.passes) + "-Pass Free Space Wipe",
                         PartName(root_, 0));
        data_ = std::make_unique<OverwriteData>(settings_);
        buffer_ = std::make_unique<std::uint8_t[]>(kWipeBlockSize);
        total_ = FreeSpace(drive).value_or(0) * settings_.passes;
        cluster_ = ClusterSize(drive);
        // Never reallocated, so a reference to a part stays valid while further ones are made.
        parts_.reserve(kMaxParts);

        for (; pass <= settings_.passes && !session_.abortFlag; ++pass) {
            if (!RunPass(pass) || session_.abortFlag) {
                break;
            }
        }
        EmptyParts(parts_);

        gauge.Close();
        buffer_.reset();
        data_.reset();
    }

    // What the journal carried of the files' blocks (and of every earlier write that went
    // through it) is erased once they are gone.
    JournalEraser journal;
    journal.NoteDrive(mount);
    journal.EraseAll(host_);
    if (session_.abortFlag) {
        host_.ShowInformation("Wipe process cancelled during pass " + std::to_string(pass) + ".");
        return JobOutcome::Cancelled;
    }
    std::string result = std::to_string(written_ / settings_.passes) + " bytes of unused/erased" +
                         kCR + "space were wiped on drive " + drive + ".";
    if (unreached_.value_or(0) > 0) {
        result += std::string(1, kCR) + std::to_string(*unreached_) +
                  " bytes could not be reached: reserved by the filesystem.";
    }
    for (std::size_t i = 1; i < passBytes_.size(); ++i) {
        if (passBytes_[i] < passBytes_[0]) {
            result += std::string(1, kCR) + "Pass " + std::to_string(i + 1) + " reached " +
                      std::to_string(passBytes_[0] - passBytes_[i]) + " bytes fewer than pass 1.";
        }
    }
    if (settings_.trim) {
        result += std::string(1, kCR) + TrimText(drive);
    }
    host_.ShowInformation(result);
    return creationFailed_ ? JobOutcome::Failed : JobOutcome::Finished;
}

std::string FreeSpaceJob::TrimText(const std::string& drive) {
    FileHandle root;
    std::uint64_t trimmed = 0;
    int error = root.OpenRead(drive.c_str());
    if (error == 0) {
        error = TrimFreeSpace(root.fd(), trimmed);
    }
    if (error == 0) {
        return std::to_string(trimmed) + " bytes of free space were trimmed on the device.";
    }
    if (error == EOPNOTSUPP || error == ENOTTY) {
        return "The device of " + drive + " cannot trim.";
    }
    return "Trim failed on " + drive + " (" + std::strerror(error) + ").";
}

bool FreeSpaceJob::Create(std::vector<Part>& parts, bool quietly) {
    const auto index = static_cast<unsigned>(parts.size());
    Part part;
    part.name = PartName(root_, index);
    // Whatever else has the name (a FIFO, a directory) is not a file to empty.
    int error = PathExists(part.name.c_str()) && !IsRegularFile(part.name.c_str())
                    ? EEXIST
                    : part.file.CreateTruncate(part.name.c_str());
    if (error != 0) {
        if (!quietly) {
            host_.ShowError("Error creating " + part.name + ".");
            creationFailed_ = true;
        }
        return false;
    }
    made_[index] = true;
    parts.push_back(std::move(part));
    return true;
}

IoResult FreeSpaceJob::WriteBlock(std::vector<Part>& parts, const std::uint8_t* buffer) {
    IoResult result = parts.back().file.Write(buffer, kWipeBlockSize);
    if (result.count == 0 && IsFull(result.error)) {
        Part& part = parts.back();
        // Delayed allocation holds room back for blocks not yet placed; once they are on the
        // device, the rest of the free space may take data after all.
        if (part.length > part.synced) {
            SyncPart(part);
            result = part.file.Write(buffer, kWipeBlockSize);
        }
        // The last free cluster may take a write of one cluster where a whole block finds no
        // room for its second.
        if (result.count == 0 && IsFull(result.error)) {
            result = WriteCluster(part, buffer);
        }
        // What is left may be room that only a new file can take: a fragment that a full
        // file's extent map has no place for. A filesystem too full for one more file ends
        // the pass as well.
        if (result.count == 0 && IsFull(result.error) && part.length > 0 &&
            parts.size() < kMaxParts && Create(parts, true)) {
            result = parts.back().file.Write(buffer, kWipeBlockSize);
            if (result.count == 0 && IsFull(result.error)) {
                result = WriteCluster(parts.back(), buffer);
            }
        }
    }
    parts.back().length += result.count;
    return result;
}

void FreeSpaceJob::Wrote(std::uint64_t count) {
    written_ += count;
    passWritten_ += count;
    const std::int64_t percent = WipePercent(written_, total_);
    host_.SetGaugeMeter1(percent);
    host_.SetGaugeMeter2(percent);
}

void FreeSpaceJob::RewriteParts(unsigned pass, WritebackPacer& pacer) {
    std::uint8_t* buffer = buffer_.get();
    for (Part& part : parts_) {
        pacer.Reset(part.file.fd());
        for (std::uint64_t pos = 0; pos < part.length && !session_.abortFlag;) {
            host_.ProcessEvents();
            const std::size_t k = part.length - pos < kWipeBlockSize
                                      ? static_cast<std::size_t>(part.length - pos)
                                      : kWipeBlockSize;
            data_->Fill(buffer, k, pass);
            const IoResult result = part.file.WriteAt(buffer, k, pos);
            if (result.count < k && !IsFull(result.error)) {
                Fail("Error writing to ", part.name, result.error);
            }
            pos += result.count;
            Wrote(result.count);
            pacer.Written(pos);
            if (result.count < k) {
                break;  // a shortfall, reported after the job
            }
        }
        part.synced = 0;
    }
}

bool FreeSpaceJob::RunPass(unsigned pass) {
    std::vector<Part>& parts = parts_;
    // No sync in the background may outlive the descriptors it works on, whatever the way out.
    ScopeExit settle([this] { background_.Wait(); });
    passWritten_ = 0;
    if (parts.empty() && !Create(parts, false)) {
        return false;
    }
    std::uint8_t* buffer = buffer_.get();
    WritebackPacer pacer(parts.back().file.fd(), &background_);
    RewriteParts(pass, pacer);
    // Then on into whatever room there is beyond.
    if (int error = parts.back().file.Seek(parts.back().length); error != 0) {
        Fail("Error seeking in ", parts.back().name, error);
    }
    pacer.Reset(parts.back().file.fd());
    bool created = true;
    for (; !session_.abortFlag;) {
        host_.ProcessEvents();
        data_->Fill(buffer, kWipeBlockSize, pass);
        const int fd = parts.back().file.fd();
        const IoResult result = WriteBlock(parts, buffer);
        if (parts.back().file.fd() != fd) {
            pacer.Reset(parts.back().file.fd());
        }
        Wrote(result.count);
        pacer.Written(parts.back().length);

        bool full = false;
        if (result.count < kWipeBlockSize) {
            if (result.error == EFBIG) {
                // The file may grow no more, the filesystem has room: the pass goes on in the
                // next file, or ends when the names run out.
                if (parts.size() == kMaxParts) {
                    full = true;
                } else if (!Create(parts, false)) {
                    created = false;
                    break;
                } else {
                    pacer.Reset(parts.back().file.fd());
                }
            } else if (!IsFull(result.error)) {
                Fail("Error writing to ", parts.back().name, result.error);
            } else {
                full = result.count == 0;
            }
        }
        if (full) {
            break;
        }
    }
    if (int error = background_.Wait(); !IsFull(error)) {
        Fail("Error writing to ", parts.back().name, error);
    }
    for (Part& part : parts) {
        SyncPart(part);
    }
    if (session_.abortFlag) {
        return created;
    }
    if (pass == 1) {
        unreached_ = UnreachableFreeBytes(root_);
    }
    passBytes_.push_back(passWritten_);
    if (refill_) {
        // Where every write lands in new blocks, the next pass needs the room given back.
        EmptyParts(parts);
    }
    return created;
}

IoResult FreeSpaceJob::WriteCluster(Part& part, const std::uint8_t* buffer) {
    IoResult none;
    none.error = ENOSPC;
    if (cluster_ == 0 || cluster_ >= kWipeBlockSize) {
        return none;
    }
    return part.file.Write(buffer, cluster_);
}

void FreeSpaceJob::SyncPart(Part& part) {
    if (int error = part.file.Sync(); !IsFull(error)) {
        Fail("Error writing to ", part.name, error);
    }
    part.synced = part.length;
}

void FreeSpaceJob::EmptyParts(std::vector<Part>& parts) {
    if (int error = background_.Wait(); !IsFull(error) && !parts.empty()) {
        Fail("Error writing to ", parts.back().name, error);
    }
    for (Part& part : parts) {
        SyncPart(part);
    }
    // The files' extent blocks too: written to their places before they are freed, not only
    // to the journal.
    if (!parts.empty()) {
        CheckpointJournal(parts.front().file.fd());
    }
    for (Part& part : parts) {
        if (int error = part.file.Seek(0); error != 0) {
            Fail("Error seeking in ", part.name, error);
        }
        if (int error = part.file.Truncate(0); error != 0) {
            Fail("Error truncating ", part.name, error);
        }
        if (int error = part.file.Close(); error != 0) {
            Fail("Error closing ", part.name, error);
        }
    }
    parts.clear();
}

void FreeSpaceJob::RemoveMadeFiles() noexcept {
    for (unsigned index = 0; index < kMaxParts; ++index) {
        if (made_[index]) {
            // Not examined, as the system's delete at the end of the job is not; on the way out
            // of a failure, that failure is what gets reported.
            (void)TryRemoveFile(PartName(root_, index).c_str());
        }
    }
}

}  // namespace

JobOutcome WipeFreeSpace(Host& host, const WipeSettings& settings) {
    FreeSpaceJob job(host, settings);
    return job.Run();
}

}  // namespace tarnel
