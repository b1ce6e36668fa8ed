// WipeFreeSpace: the free-space wipe. The free space of a mounted local filesystem is filled
// through a temporary file "TWIPED$$.TMP" in its root; every further pass writes over the
// same file again, in place, and goes on into any room there is beyond, so that each pass
// reaches at least the blocks the first one did. The files are emptied and deleted at the
// end. Existing files, their slack and directory entries are not touched.
//
// Promises:
// - The remote refusal, the confirmation, the creation error and the results are the system's
//   own texts, the mount point standing where the system shows a drive letter; the
//   confirmation also names the device and type ("Filesystem: ..."). A warning precedes the
//   confirmation on copy-on-write and log-structured filesystems; there every pass empties
//   the files and fills anew, as writes in place land in new blocks.
// - For the duration of the job the filesystem's reserve is opened where the privileges allow
//   (platform/filesystem_reserve.h) and put back on every way out. What stayed free when the
//   first pass was full ("N bytes could not be reached: reserved by the filesystem.") and any
//   pass that wrote less than the first ("Pass 2 reached N bytes fewer than pass 1.") are
//   reported after the count, never counted as wiped.
// - With settings.trim (never otherwise), a warning about SSDs precedes the confirmation, and
//   after the files are gone the device is told which blocks are free (FITRIM); the result
//   says how many bytes were trimmed, or that the device cannot trim.
// - A full filesystem (ENOSPC or EDQUOT, from a write or from fsync) is the normal end of a
//   pass. A file-size limit (EFBIG, 4 GiB on vfat) continues the pass in "TWIPED01.TMP",
//   "TWIPED02.TMP", ... in the same root. Every pass is on the device (fsync) before the next.
// - Free space is what this process can write (platform/filesystem.h); all counts are 64-bit.
// - Only files this job created or emptied are deleted, on every path, errors and Cancel
//   included; a read-only "TWIPED$$.TMP" that was there before stays, as the system leaves it.
// Needs: a Host and its Session (`WipeDrive`, `abortFlag`). Run by StartWipe (wipe/wipe_job.h).
#pragma once

#include "host/host.h"
#include "host/job_outcome.h"
#include "wipe/wipe_job.h"
#include "wipe/wipe_settings.h"

namespace tarnel {

[[nodiscard]] JobOutcome WipeFreeSpace(Host& host, const WipeSettings& settings);

}  // namespace tarnel
