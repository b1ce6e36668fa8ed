// The decrypt job's finished files on their way to their names, a batch at a time, so that
// writing the next files overlaps getting the last ones onto the device, and the directory is
// synced once per batch instead of once per file.
//
// Promises:
// - Add takes a complete file: it gives it its mode (platform/new_file.h, Prepare) and keeps
//   it. Nothing under its name changes yet. Its writeback is left to the kernel and to the
//   batch's sync, which runs on its own thread: a system call per file to start it early cost
//   the job more than it gained.
// - Files are committed in the order they were added, and only a file whose data is synced is
//   linked into place, so a crash never leaves a final name with missing or partial contents,
//   and an old file being replaced stays until its successor is whole on the device. A full
//   batch is synced by one sync of its filesystem (platform/writeback.h, SyncFilesystem) on a
//   thread of its own while the job goes on with the next batch; its files are linked when that
//   sync is through, before the next batch goes to be synced, and that next sync makes their
//   names durable too. Where the filesystem cannot be synced so, or the sync fails, each file is
//   synced on its own and the directory once.
// - Flush commits everything added so far and syncs the directory; then every name is durable.
// - A failure is reported as the job reports it for a single file ("Write error, disk may be
//   full." for a failed sync, "Error creating NAME" for a failed link), with `abortFlag` set: the
//   files before it keep their names, it and the files after it leave nothing, and old files
//   under their names stay as they were.
// - Installed as the host's message barrier for its life: the batch is flushed before any
//   message is shown, so a failure of an earlier file comes before the messages of later ones,
//   as if each file had been committed at once. After a failure, the boxes of the later files
//   (which the job would never have reached) are answered with SafeAnswer unseen, until Finish.
// - A batch goes to be synced when it reaches kMaxFiles files, kMaxBytes bytes or (for files
//   with hidden names, no O_TMPFILE) what the slots of platform/pending_files.h allow. Its files
//   stay open until they are linked, so a batch holds at most a quarter of the descriptors the
//   process may open (RLIMIT_NOFILE): two batches leave half of them to the job. The job
//   asking about a name that a file not yet linked is to take (StatName) flushes first; so does
//   a name that differs from it only in the case of ASCII letters, which a filesystem that
//   ignores case (vfat) takes for the same.
// - A counter given with a file is incremented at once and decremented if the file never gets its
//   name. Host and counters are used on the job's thread only.
// Needs: a Host, and the job's TargetDirectory, open for as long as the batch lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/question.h"
#include "platform/file.h"
#include "platform/new_file.h"

namespace tarnel {

class CommitBatch final : public MessageBarrier {
  public:
    static constexpr std::size_t kMaxFiles = 256;
    static constexpr std::uint64_t kMaxBytes = 64u << 20;

    CommitBatch(Host& host, const TargetDirectory& directory);
    // Files still pending are discarded (the job failed with an exception and did not Finish).
    ~CommitBatch();
    CommitBatch(const CommitBatch&) = delete;
    CommitBatch& operator=(const CommitBatch&) = delete;

    // output is complete (its stamp set), size bytes long; it is taken, output is left empty.
    // false: this or an earlier file failed and was reported.
    bool Add(ReplacementFile& output, const std::string& name, std::uint64_t size,
             std::uint32_t* counter);
    // true: every file added so far has its name. false: a failure was reported (now or
    // earlier).
    bool Flush();
    // Flush, and the barrier is removed: the job's closing messages are shown as they come.
    bool Finish();
    // TargetDirectory::StatName, after a flush when a pending file is to take the name.
    int StatName(const std::string& name, FileStat& out);

    std::optional<Answer> BeforeMessage(Buttons buttons) override;

    // The files a batch holds before it goes to be synced.
    std::size_t filesPerBatch() const noexcept { return maxFiles_; }

  private:
    struct Pending {
        ReplacementFile file;
        std::string name;
        std::uint32_t* counter = nullptr;
        int syncError = 0;
    };

    void Report(const std::string& text);
    void Discard(std::vector<Pending>& files, std::size_t first);
    void DiscardAll();
    // Links the files of synced_ whose data syncResult (of SyncFilesystem) made durable, each
    // synced on its own first when it did not. false: a failure was reported.
    bool LinkSynced(int syncResult);
    bool SyncDirectory();

    Host& host_;
    const TargetDirectory& directory_;
    std::size_t maxFiles_;          // kMaxFiles, or fewer under a low descriptor limit
    std::vector<Pending> pending_;  // being added to
    std::uint64_t pendingBytes_ = 0;
    std::size_t pendingNamed_ = 0;
    std::vector<Pending> synced_;  // its filesystem sync under way
    std::future<int> sync_;
    // Names linked since the directory was last synced: the last of them, for the report.
    bool namesUnsynced_ = false;
    std::string lastLinked_;
    std::uint32_t* lastLinkedCounter_ = nullptr;
    bool installed_ = false;
    bool failed_ = false;
    bool reporting_ = false;
};

}  // namespace tarnel
