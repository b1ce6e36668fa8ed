// StartWipe: the Wipe button. It reads the Wipe page's settings and runs the job of the chosen
// source: the file wipe (`WipeFilesInList`), the slack wipes (`WipeSlackInList`,
// `WipeSlackOnDrive`) or the free-space wipe (`WipeFreeSpace`).
//
// Promises:
// - Every message is the system's own text, through the host; the jobs never print.
// - Runs under the "job running" guard: while another job runs it returns NotStarted at once.
// - On copy-on-write and log-structured filesystems (and for reflinked files) a warning comes
//   before the job's confirmation: overwriting in place cannot reach the old blocks there. So
//   do the warnings of the other limits (wipe/wipe_common.h, WarnOfListLimits and
//   WarnOfDriveLimits), and after the job a word where a journal kept copies (JournalEraser).
// - Every pass of every job is on the device (fsync, close, reopen) before the next one starts.
// - An input/output failure that no rule names ends the job with one error box (IoError's text),
//   after the progress dialog is closed, the main window enabled, the wipe list's summary
//   refreshed and every temporary file of the job removed.
// - A file-size limit of the process (RLIMIT_FSIZE) shows as EFBIG during a job, never as the
//   signal that would end the program.
// Needs: a Host and its Session (wipe list, `WipeDrive`, `abortFlag`, `wipeCancelFlag`).
#pragma once

#include "host/host.h"
#include "host/job_outcome.h"
#include "wipe/wipe_settings.h"

namespace tarnel {

[[nodiscard]] JobOutcome StartWipe(Host& host, const WipeSettings& settings);
// With the settings of the Wipe page in host.session().options.
[[nodiscard]] JobOutcome StartWipe(Host& host);

}  // namespace tarnel
