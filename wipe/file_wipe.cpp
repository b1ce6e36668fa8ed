#include "wipe/file_wipe.h"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crypto/crc32.h"
#include "host/file_list.h"
#include "host/progress_scope.h"
#include "host/scope_exit.h"
#include "host/session.h"
#include "host/texts.h"
#include "platform/exclusive_open.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "platform/io_error.h"
#include "platform/path.h"
#include "platform/shared_extents.h"
#include "platform/writeback.h"
#include "wipe/background_sync.h"
#include "wipe/overwrite_data.h"
#include "wipe/wipe_common.h"

namespace tarnel {

namespace {

constexpr const char* kTemporaryName = "twiped$$.tmp";

// The fixed name in the directory of path.
std::string TemporaryNameFor(const std::string& path) {
    return ReplaceFileName(path, kTemporaryName);
}

[[noreturn]] void Fail(const char* what, const std::string& path, int error) {
    throw IoError(std::string(what) + path + " (" + std::strerror(error) + ")", error);
}

// rename(2) that never replaces what has the new name, as the system's rename never does.
int RenameWithoutReplacing(const std::string& from, const std::string& to) noexcept {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0
                                                                                            : errno;
}

class FileWipeJob {
  public:
    FileWipeJob(Host& host, const WipeSettings& settings)
        : host_(host), session_(host.session()), list_(session_.wipeList), settings_(settings) {}

    JobOutcome Run();

  private:
    enum class Step { Next, Stop };

    Step WipeOne(std::size_t index);
    bool WritePasses(FileHandle& file, const std::string& path, const FileStat& opened,
                     const std::vector<ByteRange>& ranges);
    // Reads back what the last pass wrote, from the device, and compares.
    void Verify(const std::string& path, const FileStat& opened,
                const std::vector<ByteRange>& ranges);
    void Erase(FileHandle& file, const std::string& path, std::size_t index,
               const std::string& temporary);

    Host& host_;
    Session& session_;
    FileList& list_;
    const WipeSettings settings_;

    std::unique_ptr<OverwriteData> data_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    BackgroundSync background_;
    JournalEraser journal_;
    std::uint32_t WipedCount = 0;
    std::uint64_t doneAll_ = 0;
    std::uint64_t totalAll_ = 0;
    std::uint64_t holes_ = 0;                  // bytes of sparse files' holes left alone, per pass
    std::uint32_t lastPassCrc_ = kCrc32Start;  // of what the last pass wrote (verify)
    std::uint32_t verifiedCount_ = 0;
    bool verifyFailed_ = false;
    std::string displayName_;
    bool writeFailed_ = false;
    bool openFailed_ = false;
    bool deleteFailed_ = false;
    std::size_t kept_ = 0;  // lines before the current one that stay (their delete failed)
};

JobOutcome FileWipeJob::Run() {
    const std::size_t n = list_.Count();
    WarnIfListCannotBeOverwritten(host_, list_.Lines());
    WarnOfListLimits(host_, list_.Lines(), true);
    const std::string confirmation = "WARNING: " + FileCountText(n) + " in wipe list.  " +
                                     "All files" + kCR + "shown will be PERMANENTLY ERASED!" + kCR +
                                     PassesSelectedText(settings_);
    if (host_.MessageBox(MessageKind::Warning, Buttons::OkCancel, confirmation,
                         Question::WipeConfirmation) != Answer::Ok) {
        return JobOutcome::NotStarted;
    }
    if (!CheckNoDuplicates(host_, list_)) {
        return JobOutcome::NotStarted;
    }

    {
        // Built before the dialog so that it runs after the dialog has closed, on every path.
        ScopeExit refresh([this] { host_.refreshListSummary(FileListId::Wipe); });
        GaugeScope gauge(host_, std::to_string(settings_.passes) + "-Pass File Wipe");

        data_ = std::make_unique<OverwriteData>(settings_);
        buffer_ = std::make_unique<std::uint8_t[]>(kWipeBlockSize);
        totalAll_ =
            std::uint64_t{settings_.passes} * (list_.fileTotalBytes() + list_.fileTotalSlack());

        for (std::size_t repetition = 0; repetition < n; ++repetition) {
            if (kept_ >= list_.Count() || WipeOne(kept_) == Step::Stop) {
                break;
            }
        }

        gauge.Close();
        buffer_.reset();
        data_.reset();
    }

    // The journal holds what passed through it (inline or journalled data, the directory's
    // blocks with the names): erased once the files are gone.
    journal_.EraseAll(host_);
    if (session_.abortFlag) {
        host_.ShowInformation("Wipe operation cancelled.  " + displayName_ + kCR +
                              "was partially wiped but not erased.");
        return writeFailed_ ? JobOutcome::Failed : JobOutcome::Cancelled;
    }
    std::string result = FileCountText(WipedCount) + " wiped.";
    if (settings_.verify) {
        result += std::string(1, kCR) + FileCountText(verifiedCount_) +
                  " read back from the device as the last pass wrote " +
                  (verifiedCount_ == 1 ? "it." : "them.");
    }
    if (holes_ > 0) {
        result += std::string(1, kCR) + std::to_string(doneAll_) + " bytes written; " +
                  std::to_string(holes_) + " bytes of holes in sparse files were left as holes.";
    }
    host_.ShowInformation(result);
    return openFailed_ || deleteFailed_ || verifyFailed_ ? JobOutcome::Failed
                                                         : JobOutcome::Finished;
}

FileWipeJob::Step FileWipeJob::WipeOne(std::size_t index) {
    const std::string path = list_.Line(index);
    const std::uint32_t cluster = ClusterSize(path);
    displayName_ = DisplayName(path);
    const std::string temporary = TemporaryNameFor(path);
    // The system deletes a leftover of the temporary name first; a read-only one it cannot,
    // and the listed file itself must be overwritten before it goes.
    if (!IsReadOnlyFile(temporary.c_str()) && temporary != path &&
        !IsSameFile(temporary.c_str(), path.c_str())) {
        // Not examined: a leftover that stays only makes the rename below fail, and the file
        // is then deleted under its own name.
        (void)TryRemoveFile(temporary.c_str());
    }

    host_.SetGaugePanel(displayName_);
    host_.SetGaugeMeter1(0);
    host_.SetGaugeMeter2(0);

    FileHandle file;
    if (OpenWriteExclusive(file, path.c_str()) != 0) {
        host_.ShowError("Cannot open " + path + " for writing." + kCR +
                        "It may be a read-only or open file.");
        openFailed_ = true;
        return Step::Stop;
    }
    FileStat opened;
    if (int error = file.Stat(opened); error != 0) {
        Fail("Error reading the size of ", path, error);
    }
    const std::uint64_t size = opened.size;
    const std::uint64_t wipeLength = size + SlackOf(size, cluster);
    journal_.Note(path, HasInlineData(file.fd()) || JournalsItsData(file.fd()));
    // Only the stretches that hold data: writing into a hole would give the file new blocks,
    // which hold nothing of it. The slack is overwritten where the last cluster has a block.
    std::vector<ByteRange> ranges = DataRanges(file.fd(), size);
    if (!ranges.empty() && ranges.back().end == size) {
        ranges.back().end = wipeLength;
    }
    std::uint64_t data = 0;
    for (const ByteRange& range : ranges) {
        data += range.end - range.begin;
    }
    if (data < wipeLength) {
        holes_ += wipeLength - data;
        totalAll_ -= std::min(totalAll_, std::uint64_t{settings_.passes} * (wipeLength - data));
    }

    lastPassCrc_ = kCrc32Start;
    if (WritePasses(file, path, opened, ranges) && settings_.verify && !session_.abortFlag) {
        Verify(path, opened, ranges);
    }

    if (session_.abortFlag) {
        // Cancelled: the file stays as far as it was overwritten, and nothing is reported.
        file.Drop();
    } else {
        Erase(file, path, index, temporary);
    }

    host_.waitPumping(500);
    return session_.abortFlag ? Step::Stop : Step::Next;
}

bool FileWipeJob::WritePasses(FileHandle& file, const std::string& path, const FileStat& opened,
                              const std::vector<ByteRange>& ranges) {
    const unsigned passes = settings_.passes;
    std::uint64_t perPass = 0;
    for (const ByteRange& range : ranges) {
        perPass += range.end - range.begin;
    }
    std::uint8_t* buffer = buffer_.get();
    // No sync in the background may outlive the descriptor it works on.
    ScopeExit settle([this] { background_.Wait(); });
    for (unsigned pass = 1; pass <= passes && !session_.abortFlag; ++pass) {
        WritebackPacer pacer(file.fd(), &background_);
        std::uint64_t done = 0;
        for (const ByteRange& range : ranges) {
            for (std::uint64_t pos = range.begin; pos < range.end && !session_.abortFlag;) {
                const std::size_t k = range.end - pos < kWipeBlockSize
                                          ? static_cast<std::size_t>(range.end - pos)
                                          : kWipeBlockSize;
                data_->Fill(buffer, k, pass);
                if (pass == passes && settings_.verify) {
                    lastPassCrc_ = Crc32Update(lastPassCrc_, buffer, k);
                }
                const IoResult written = file.WriteAt(buffer, k, pos);
                if (written.count < k) {
                    writeFailed_ = true;
                    host_.ReportJobError("Error writing to " + path);
                }
                pos += k;
                done += k;
                doneAll_ += k;
                pacer.Written(pos);
                host_.SetGaugeMeter1(
                    WipePercent((pass - 1) * perPass + done, std::uint64_t{passes} * perPass));
                host_.SetGaugeMeter2(WipePercent(doneAll_, totalAll_));
                host_.ProcessEvents();
            }
        }
        // The pass counts once it is on the device: sync, close, and open again at 0.
        const int early = background_.Wait();
        const int synced = file.Sync();
        const int closed = file.Close();
        if ((early != 0 || synced != 0 || closed != 0) && !writeFailed_) {
            writeFailed_ = true;
            host_.ReportJobError("Error writing to " + path);
        }
        ReopenSameFile(file, path, opened);
    }
    return !writeFailed_;
}

void FileWipeJob::Verify(const std::string& path, const FileStat& opened,
                         const std::vector<ByteRange>& ranges) {
    FileHandle reader;
    FileStat now;
    bool same = reader.OpenRead(path.c_str()) == 0 && reader.Stat(now) == 0 &&
                now.device == opened.device && now.inode == opened.inode;
    std::uint32_t crc = kCrc32Start;
    if (same) {
        // The pass is on the device (fsync); without the cached pages the reads come from it.
        DropCachedPages(reader.fd());
        std::uint8_t* buffer = buffer_.get();
        for (const ByteRange& range : ranges) {
            for (std::uint64_t pos = range.begin; same && pos < range.end;) {
                const std::size_t k = range.end - pos < kWipeBlockSize
                                          ? static_cast<std::size_t>(range.end - pos)
                                          : kWipeBlockSize;
                const IoResult read = reader.ReadAt(buffer, k, pos);
                same = read.count == k;
                crc = Crc32Update(crc, buffer, read.count);
                pos += k;
            }
        }
    }
    if (same && crc == lastPassCrc_) {
        ++verifiedCount_;
        return;
    }
    verifyFailed_ = true;
    host_.ShowError(path + " does not read back as the last pass wrote it.");
}

void FileWipeJob::Erase(FileHandle& file, const std::string& path, std::size_t index,
                        const std::string& temporary) {
    if (!file.isOpen()) {
        Fail("Error truncating ", path, EBADF);
    }
    if (int error = file.Truncate(0); error != 0) {
        Fail("Error truncating ", path, error);
    }
    // Best effort: every pass is on the device already, and the file is removed next anyway.
    (void)file.Sync();
    file.Drop();

    const bool renamed = RenameWithoutReplacing(path, temporary) == 0;
    const std::string& current = renamed ? temporary : path;
    if (TryRemoveFile(current.c_str()) != 0 && PathExists(current.c_str())) {
        if (renamed) {
            RenameWithoutReplacing(temporary, path);
        }
        deleteFailed_ = true;
        host_.ShowError("Cannot delete " + path + "." + kCR +
                        "Its data was overwritten, but the empty file remains.");
        ++kept_;
        return;
    }
    list_.RemoveAt(index);
    ++WipedCount;
}

}  // namespace

JobOutcome WipeFilesInList(Host& host, const WipeSettings& settings) {
    FileWipeJob job(host, settings);
    return job.Run();
}

}  // namespace tarnel
