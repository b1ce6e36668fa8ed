// WipeFilesInList: the file wipe. Every file of the wipe list is overwritten from its first
// byte to the end of its last cluster, in 1 to 7 passes of overwrite data (wipe/overwrite_data.h),
// then cut to 0 bytes, renamed to "twiped$$.tmp" in its own directory and deleted; its line
// leaves the list and the list's totals drop by what the line counted.
//
// Promises:
// - The confirmation, the duplicate check, the open error, the write error and the result are
//   the system's own texts; a warning precedes the confirmation when a listed file cannot be
//   overwritten in place (copy-on-write filesystem, shared blocks).
// - A file is opened only as a regular file, never through a symbolic link, never when it is
//   read-only (also for root) or held open by another program; every pass is on the device
//   (fsync, close, reopen) before the next, and writes go in blocks of at most 8192 bytes.
// - A cluster size of 0 (unknown) adds no slack: the file itself is overwritten.
// - A sparse file is overwritten only where it holds data (platform/shared_extents.h,
//   DataRanges), its slack only where its last cluster has a block: holes stay holes, and the
//   result then adds the bytes written and the bytes of holes left alone.
// - With settings.verify, after the last pass is on the device each file is read back (its
//   cached pages dropped) and compared by CRC-32 with what the pass wrote; a file that differs
//   is reported ("... does not read back as the last pass wrote it.") and the job ends Failed;
//   the result adds how many read back as written.
// - At the end, the journal of each ext4 filesystem written to is erased where this process
//   may (JournalEraser), and a word follows where copies of the data may have stayed there.
// - A file whose final delete fails keeps its line and is reported ("Cannot delete ..."), and
//   the job goes on with the next file; it is not counted as wiped.
// - A file of the temporary name is deleted first, unless it is read-only or the listed file
//   itself; the rename never replaces an existing file.
// Needs: a Host and its Session. Run by StartWipe (wipe/wipe_job.h), which holds the job guard
// and reports input/output failures that no rule names.
#pragma once

#include "host/host.h"
#include "host/job_outcome.h"
#include "wipe/wipe_job.h"
#include "wipe/wipe_settings.h"

namespace tarnel {

[[nodiscard]] JobOutcome WipeFilesInList(Host& host, const WipeSettings& settings);

}  // namespace tarnel
