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

// The option controls of the pages; combo boxes as item indexes, as the pages list them.
struct PageOptions {
    int EncryptSourceCB = 0;  // 0 "File list", 1 "Editor", 2 "Clipboard"
    // 0 "Binary TRN File", 1 "ASCII TRN File", 2 "Self-Extract File", 3 "Editor", 4 "Clipboard"
    int EncryptTargetCB = 0;
    int EncryptAlgorithmCB = 0;  // 0 "40-bit PC1", 1 "160-bit Blowfish"
    bool EncryptCompression = false;
    bool EncryptHeaders = false;
    int DecryptSourceCB = 0;  // 0 "TRN File", 1 "Editor", 2 "Clipboard"
    int DecryptTargetCB = 0;  // 0 "Disk File(s)", 1 "Editor", 2 "Clipboard"
    // 0 "Files in list", 1 "Slack in list", 2 "Slack on drive", 3 "Free drive space"
    int WipeSourceCB = 0;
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
