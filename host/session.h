// Session: the toolkit-free state of the main window that the jobs read and change: the page
// options, the two file lists, the hidden line stores `Editor2` and `Editor3`, `lastDirectory`,
// `commandLineFile`, the cancel flags `abortFlag` and `wipeCancelFlag`, and whether a job runs.
//
// Promises: one instance lives for the whole run (the window or the test owns it; nothing is
// global). The toolkit layer keeps PageOptions equal to its controls; a job reads them when it
// starts. JobGuard is the "job running" guard: while one is held, a second one is refused, so no
// job, Open or page command starts inside another one's event processing.
// Needs: nothing beyond host/ itself.
#pragma once

#include <string>

#include "host/file_list.h"
#include "host/line_store.h"

namespace tarnel {

enum class FileListId { Encrypt, Wipe };

// The items of the pages' combo boxes in the order the pages list them; each value is the
// item's index in its box. A page keeps the index its box shows, so a box with nothing chosen
// (-1) leaves a value outside the items; every reader of an option says what such a value does.

// `EncryptSourceCB`: "File list", "Editor", "Clipboard".
enum class EncryptSource { FileList = 0, Editor = 1, Clipboard = 2 };
// `EncryptTargetCB`: "Binary TRN File", "ASCII TRN File", "Self-Extract File", "Editor",
// "Clipboard".
enum class EncryptTarget {
    BinaryFile = 0,
    AsciiFile = 1,
    SelfExtract = 2,
    Editor = 3,
    Clipboard = 4
};
// `EncryptAlgorithmCB`: "40-bit PC1", "160-bit Blowfish".
enum class EncryptAlgorithm { Pc1 = 0, Blowfish = 1 };
// `DecryptSourceCB`: "TRN File", "Editor", "Clipboard".
enum class DecryptSource { File = 0, Editor = 1, Clipboard = 2 };
// `DecryptTargetCB`: "Disk File(s)", "Editor", "Clipboard".
enum class DecryptTarget { DiskFiles = 0, Editor = 1, Clipboard = 2 };
// `WipeSourceCB`: "Files in list", "Slack in list", "Slack on drive", "Free drive space".
enum class WipeSource { FilesInList = 0, SlackInList = 1, SlackOnDrive = 2, FreeDriveSpace = 3 };

// An option as its box's index, and back.
template <typename Option>
constexpr Option OptionAt(int index) noexcept {
    return static_cast<Option>(index);
}
template <typename Option>
constexpr int IndexOf(Option option) noexcept {
    return static_cast<int>(option);
}

// The option controls of the pages.
struct PageOptions {
    EncryptSource EncryptSourceCB = EncryptSource::FileList;
    EncryptTarget EncryptTargetCB = EncryptTarget::BinaryFile;
    EncryptAlgorithm EncryptAlgorithmCB = EncryptAlgorithm::Pc1;
    bool EncryptCompression = false;
    bool EncryptHeaders = false;
    DecryptSource DecryptSourceCB = DecryptSource::File;
    DecryptTarget DecryptTargetCB = DecryptTarget::DiskFiles;
    WipeSource WipeSourceCB = WipeSource::FilesInList;
    std::string WipeDrive;  // the mount point chosen in the drive selector
    int WipeSpinEdit = 1;   // passes, 1 to 7
    bool WipeZeroCB = false;
};

struct Session {
    PageOptions options;
    FileList encryptList;
    FileList wipeList;
    LineStore Editor2;
    LineStore Editor3;
    std::string lastDirectory;
    std::string commandLineFile;
    bool abortFlag = false;
    bool wipeCancelFlag = false;
    // Set with `abortFlag` by Cancel in `Tgauge` (Host::GaugeCancelled) and by nothing else, so
    // that a job stopped by `abortFlag` can tell a Cancel from an error; cleared with
    // `abortFlag` when the gauge opens.
    bool gaugeCancelled = false;

    FileList& List(FileListId id) noexcept {
        return id == FileListId::Encrypt ? encryptList : wipeList;
    }
    bool JobRunning() const noexcept { return jobRunning_; }

  private:
    friend class JobGuard;
    bool jobRunning_ = false;
};

// Held for the whole of a job, Open or page command:
//     JobGuard guard(session);
//     if (!guard) return;  // another one runs
class JobGuard {
  public:
    explicit JobGuard(Session& session) noexcept;
    ~JobGuard();
    JobGuard(const JobGuard&) = delete;
    JobGuard& operator=(const JobGuard&) = delete;

    bool acquired() const noexcept { return acquired_; }
    explicit operator bool() const noexcept { return acquired_; }

  private:
    Session& session_;
    bool acquired_;
};

}  // namespace tarnel
