// The slack wipes: the rest of each file's last cluster, beyond its end, is overwritten in 1 to
// 7 passes of overwrite data, and the file is then given back exactly what it had: its length,
// mode (set-ID bits included), times (nanoseconds) and every extended attribute that the write
// removed (file capabilities). `WipeSlackInList` does it for every file of the wipe list,
// `WipeSlackOnDrive` for every normal file of a mounted local filesystem, found by
// `WalkDirectory`. Both report in `Tslack` and end with the counts of files done and skipped.
//
// Promises:
// - The contents of a file up to its length are never written; a file without slack (0 bytes,
//   an exact multiple of the cluster size, an unknown cluster size of 0, or a last cluster that
//   is a hole, which has no block on the device) is opened and counted but not written, and
//   its times and mode are not touched.
// - A file that cannot be opened for writing (read-only also for root, held open by another
//   program, not a regular file, gone) or cannot be held (below) is skipped and counted as such.
// - The file is held by a write lease (platform/write_lease.h) from its open to the final cut,
//   so no other program can open it meanwhile; without root, only the owner's files can be
//   held. A file whose length is no longer what the job made it (the kernel took the lease
//   away after its break time) is not cut back: a warning names it and nothing written to it
//   is lost.
// - The walk visits files before subdirectories, never a name starting with ".", never
//   anything but regular files and directories, follows no symbolic link and never leaves the
//   filesystem it started on. The root is level 1; directories more than 19 levels below it
//   are neither searched nor entered.
// - Each pass is on the device (fsync) before the next; a file that cannot be given back its
//   length is an input/output error, never left longer than it was.
// Needs: a Host and its Session. Run by StartWipe (wipe/wipe_job.h).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "host/host.h"
#include "host/job_outcome.h"
#include "wipe/overwrite_data.h"
#include "wipe/wipe_common.h"
#include "wipe/wipe_job.h"
#include "wipe/wipe_settings.h"

namespace tarnel {

[[nodiscard]] JobOutcome WipeSlackInList(Host& host, const WipeSettings& settings);
// Over the filesystem that holds host.session().options.WipeDrive (normally its mount point).
[[nodiscard]] JobOutcome WipeSlackOnDrive(Host& host, const WipeSettings& settings);

// The per-file routine and the walk, with the counters of one slack job.
class SlackWiper {
  public:
    static constexpr std::uint8_t kWalkDepthLimit = 20;

    SlackWiper(Host& host, const WipeSettings& settings, OverwriteData& data,
               std::uint8_t* wipeBuffer) noexcept
        : host_(host), settings_(settings), data_(data), buffer_(wipeBuffer) {}

    // The cluster size that WipeFileSlack works with.
    std::uint32_t clusterSize = 0;
    std::uint32_t WipedCount = 0;
    std::uint32_t SkippedCount = 0;
    // Where set, each file written is noted for the journal erase at the end of the job.
    JournalEraser* journal = nullptr;

    void WipeFileSlack(const std::string& path);
    // dir ends in "/". The walk stays on the filesystem of the directory it starts in.
    void WalkDirectory(const std::string& dir);

    bool writeFailed() const noexcept { return writeFailed_; }

  private:
    Host& host_;
    const WipeSettings& settings_;
    OverwriteData& data_;
    std::uint8_t* buffer_;
    std::uint8_t WalkDepth = 0;
    bool deviceKnown_ = false;
    dev_t device_ = 0;
    bool writeFailed_ = false;
};

}  // namespace tarnel
