// The encrypt job: from the Encrypt button to the result message. StartEncrypt checks the
// source, asks for the target and the password, and writes one archive of the file list, the
// editor text or the clipboard text into a binary file, an ASCII file, a self-extracting file,
// the editor or the clipboard, then offers to split an ASCII file.
//
// Promises:
// - Every message is the system's own text, through the host; the job never prints.
// - Runs under the "job running" guard: while another job runs it returns NotStarted at once.
// - A binary or self-extracting target is written to a temporary file beside it and renamed
//   over the old file only when complete (the self-extracting one executable: 0777 less the
//   umask); a cancel, an error or a crash leaves the old file as it was.
// - The target is never one of the source files (same device and inode), a source of 4 GiB or
//   more is refused, and so is an archive that would pass 4 GiB: all before anything is
//   written, or, for what only shows while writing, before a position could overflow.
// - Salts and IVs come from OsRandomBytes; padding and armour filler from RandomByte. The
//   password, key text and digest are wiped as soon as the keys are set up.
// - With "Encrypt headers" every entry header reaches the output encrypted, the preliminary
//   one included. Each entry header records the bytes actually read as `PlainSize`.
// - Every exit path closes `Tgauge`, enables the main window and frees the buffers; every
//   write, flush, fsync and close of the output is checked ("Write error, disk may be full.").
// - An input/output failure that no rule names (a source that cannot be opened or read, an
//   output that cannot be positioned) ends the job with one error box: IoError's text.
// Needs: a Host and its Session (file list, `Editor2`, `Editor3`, `lastDirectory`,
// `abortFlag`).
#pragma once

#include "encrypt/encrypt_settings.h"
#include "host/host.h"
#include "host/job_outcome.h"

namespace tarnel {

[[nodiscard]] JobOutcome StartEncrypt(Host& host, const EncryptSettings& settings);
// With the settings of the page in host.session().options.
[[nodiscard]] JobOutcome StartEncrypt(Host& host);

}  // namespace tarnel
