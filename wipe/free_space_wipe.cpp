#include "wipe/free_space_wipe.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/progress_scope.h"
#include "host/scope_exit.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "platform/io_error.h"
#include "platform/mounts.h"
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

    WipeOutcome Run();

  private:
    struct Part {
        FileHandle file;
        std::string name;
        std::uint64_t length = 0;
    };

    bool RunPass(unsigned pass);
    bool Create(std::vector<Part>& parts);
    void EmptyParts(std::vector<Part>& parts);
    void RemoveMadeFiles() noexcept;

    Host& host_;
    Session& session_;
    const WipeSettings settings_;
    std::string root_;
    std::unique_ptr<OverwriteData> data_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::uint64_t written_ = 0;
    std::uint64_t total_ = 0;
    bool made_[kMaxParts] = {};
    bool creationFailed_ = false;
};

WipeOutcome FreeSpaceJob::Run() {
    const MountEntry mount = MountOf(session_.options.WipeDrive);
    const std::string& drive = mount.mountPoint;
    if (IsRemoteFsType(mount.fsType)) {
        host_.ShowError(RemoteDriveText(drive));
        return WipeOutcome::NotStarted;
    }
    WarnIfDriveCannotBeOverwritten(host_, drive, mount.fsType);
    if (host_.MessageBox(MessageKind::Confirmation, Buttons::OkCancel,
                         "Wipe the free space on drive " + drive + " ?" + kCR +
                             PassesSelectedText(settings_)) != Answer::Ok) {
        return WipeOutcome::NotStarted;
    }

    root_ = RootDirectory(drive);
    unsigned pass = 1;
    {
        ScopeExit remove([this] { RemoveMadeFiles(); });
        GaugeScope gauge(host_, std::to_string(settings_.passes) + "-Pass Free Space Wipe",
                         PartName(root_, 0));
        data_ = std::make_unique<OverwriteData>(settings_);
        buffer_ = std::make_unique<std::uint8_t[]>(kWipeBlockSize);
        total_ = FreeSpace(drive).value_or(0) * settings_.passes;

        for (; pass <= settings_.passes && !session_.abortFlag; ++pass) {
            if (!RunPass(pass) || session_.abortFlag) {
                break;
            }
        }

        gauge.Close();
        buffer_.reset();
        data_.reset();
    }

    if (session_.abortFlag) {
        host_.ShowInformation("Wipe process cancelled during pass " + std::to_string(pass) + ".");
        return WipeOutcome::Cancelled;
    }
    host_.ShowInformation(std::to_string(written_ / settings_.passes) + " bytes of unused/erased" +
                          kCR + "space were wiped on drive " + drive + ".");
    return creationFailed_ ? WipeOutcome::Stopped : WipeOutcome::Finished;
}

bool FreeSpaceJob::Create(std::vector<Part>& parts) {
    const auto index = static_cast<unsigned>(parts.size());
    Part part;
    part.name = PartName(root_, index);
    // Whatever else has the name (a FIFO, a directory) is not a file to empty.
    int error = PathExists(part.name.c_str()) && !IsRegularFile(part.name.c_str())
                    ? EEXIST
                    : part.file.CreateTruncate(part.name.c_str());
    if (error != 0) {
        host_.ShowError("Error creating " + part.name + ".");
        creationFailed_ = true;
        return false;
    }
    made_[index] = true;
    parts.push_back(std::move(part));
    return true;
}

bool FreeSpaceJob::RunPass(unsigned pass) {
    std::vector<Part> parts;
    parts.reserve(kMaxParts);
    if (!Create(parts)) {
        return false;
    }
    std::uint8_t* buffer = buffer_.get();
    WritebackPacer pacer(parts.back().file.fd());
    bool created = true;
    for (;;) {
        host_.ProcessEvents();
        data_->Fill(buffer, kWipeBlockSize, pass);
        Part& part = parts.back();
        const IoResult result = part.file.Write(buffer, kWipeBlockSize);
        written_ += result.count;
        part.length += result.count;
        pacer.Written(part.length);
        const std::int64_t percent = WipePercent(written_, total_);
        host_.SetGaugeMeter1(percent);
        host_.SetGaugeMeter2(percent);

        bool full = false;
        if (result.count < kWipeBlockSize) {
            if (result.error == EFBIG) {
                // The file may grow no more, the filesystem has room: the pass goes on in the
                // next file, or ends when the names run out.
                if (parts.size() == kMaxParts) {
                    full = true;
                } else if (!Create(parts)) {
                    created = false;
                    break;
                } else {
                    pacer.Reset(parts.back().file.fd());
                }
            } else if (!IsFull(result.error)) {
                Fail("Error writing to ", part.name, result.error);
            } else {
                full = result.count == 0;
            }
        }
        if (full || session_.abortFlag) {
            break;
        }
    }
    EmptyParts(parts);
    return created;
}

void FreeSpaceJob::EmptyParts(std::vector<Part>& parts) {
    for (Part& part : parts) {
        // On the device before its blocks go back to the free space.
        if (int error = part.file.Sync(); !IsFull(error)) {
            Fail("Error writing to ", part.name, error);
        }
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
}

void FreeSpaceJob::RemoveMadeFiles() noexcept {
    for (unsigned index = 0; index < kMaxParts; ++index) {
        if (made_[index]) {
            TryRemoveFile(PartName(root_, index).c_str());
        }
    }
}

}  // namespace

WipeOutcome WipeFreeSpace(Host& host, const WipeSettings& settings) {
    FreeSpaceJob job(host, settings);
    return job.Run();
}

}  // namespace tarnel
