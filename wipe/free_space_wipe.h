// WipeFreeSpace: the free-space wipe. The free space of a mounted local filesystem is filled,
// once per pass, through a temporary file "TWIPED$$.TMP" in its root, which is emptied after
// every pass and deleted at the end. Existing files, their slack and directory entries are not
// touched.
//
// Promises:
// - The remote refusal, the confirmation, the creation error and the results are the system's
//   own texts, the mount point standing where the system shows a drive letter; a warning
//   precedes the confirmation on copy-on-write and log-structured filesystems.
// - A full filesystem (ENOSPC or EDQUOT, from a write or from fsync) is the normal end of a
//   pass. A file-size limit (EFBIG, 4 GiB on vfat) continues the pass in "TWIPED01.TMP",
//   "TWIPED02.TMP", ... in the same root. Every pass is on the device (fsync) before its files
//   are emptied.
// - Free space is what this process can write (platform/filesystem.h); all counts are 64-bit.
// - Only files this job created or emptied are deleted, on every path, errors and Cancel
//   included; a read-only "TWIPED$$.TMP" that was there before stays, as the system leaves it.
// Needs: a Host and its Session (`WipeDrive`, `abortFlag`). Run by StartWipe (wipe/wipe_job.h).
#pragma once

#include "host/host.h"
#include "wipe/wipe_job.h"
#include "wipe/wipe_settings.h"

namespace tarnel {

WipeOutcome WipeFreeSpace(Host& host, const WipeSettings& settings);

}  // namespace tarnel
