// The decrypt job: extracts the entries selected in `DecryptListBox` from the source that Open
// listed, to disk files, into the editor page or onto the clipboard, with overwrite questions,
// decompression, CRC-32 warnings, file dates, `Tgauge` progress and Cancel.
//
// Promises:
// - Runs under the "job running" guard, and only on a listed source; otherwise it returns
//   NotStarted at once. Every message is the system's own text, through the host.
// - Disk files go into settings.directory, or `lastDirectory` when that is empty (the current
//   directory when both are), under the entry's name as stored, reduced to its last path
//   component: nothing lands outside that directory. Each file is written to a temporary file
//   beside it (O_EXCL, mode 0666 less the umask) and renamed over the old one only when it is
//   complete: a cancel, an error or a crash leaves an old file as it was, and a symbolic link
//   in the file's place is replaced, never written through. Finished files take their names a
//   batch at a time (decrypt/commit_batch.h): each is synced before it is linked into place, the
//   directory once per batch, and the messages come in the same order as if each had been
//   committed at once. An entry with an unknown `Method`
//   is reported, leaves no file (an old one stays as it was) and is not counted as decrypted. A
//   valid `FileStamp` becomes the file's modification and access time (read as local time); one
//   that does not decode is not applied.
// - The editor target asks `confirmEditorChanges` first unless the source is the editor itself;
//   decrypted text goes onto the clipboard marked as decrypted. Lines are never cut.
// - The sizes come from the entry tables that Open filled; every meter divisor is guarded (a
//   meter with nothing to do shows 100).
// - Every exit path closes `Tgauge`, enables the main window, frees the buffers and removes the
//   temporary file; every write, fsync and close is checked ("Write error, disk may be full.").
// - An input/output failure that no rule names (the source vanished, a read error) ends the job
//   with one error box.
// Needs: a Host and its Session (`Editor2`, `Editor3`, `lastDirectory`, `abortFlag`, the page
// options); a DecryptState that OpenSource filled.
#pragma once

#include <cstdint>
#include <string>

#include "decrypt/decrypt_state.h"
#include "host/host.h"
#include "host/job_outcome.h"
#include "host/session.h"

namespace tarnel {

// Where the decrypted entries go: `DecryptTargetCB`.
using TargetKind = DecryptTarget;

struct DecryptSettings {
    TargetKind target = TargetKind::DiskFiles;
    // Disk files go here; empty: `lastDirectory`.
    std::string directory;
    // Disk files only: decrypt and check every selected entry (CRC-32 warnings as usual) but
    // create, ask and write nothing, and show no result message.
    bool checkOnly = false;
    // With disk files: when set (>= 0), the one selected entry goes to this descriptor as it is
    // decrypted, and nothing reaches a disk. A CRC failure is reported once the entry is through;
    // after a failed write no success message is shown. The descriptor stays open.
    int outputStream = -1;
    // Threads that decrypt the data areas of a binary Blowfish archive ahead of the job; -1: as
    // many as the processors allow (decrypt/data_area_reader.h), 0: none.
    int dataWorkers = -1;
};

// The page's `DecryptTargetCB`; an index outside it reads as "Disk File(s)".
DecryptSettings ReadDecryptSettings(const PageOptions& options);

// How a decrypt job ended, and the files it wrote (or checked) whole.
struct [[nodiscard]] DecryptResult {
    JobOutcome outcome = JobOutcome::NotStarted;
    std::uint32_t filesDone = 0;
};

// `DecryptDecryptBtn`.
[[nodiscard]] DecryptResult StartDecrypt(Host& host, DecryptState& state,
                                         const DecryptSettings& settings);
// With the settings of the page in host.session().options.
[[nodiscard]] DecryptResult StartDecrypt(Host& host, DecryptState& state);

}  // namespace tarnel
