// Open, Close, the password check and the list commands of the Decrypt page.
//
// OpenSource takes the source that `DecryptSourceCB` names (a file from the open dialog or
// `commandLineFile`, the editor page's text, or the clipboard's text), finds what it holds
// (binary archive, ASCII armour, the first split file ".T01", a version 1.0 archive), reads the
// archive header, asks for the password when the entry headers are encrypted, and lists every
// entry header in `DecryptListBox` through the host, filling the tables of DecryptState. A file
// that begins with a binary signature ("TRNX", "TRN8") is binary whatever its name; only an
// armoured one named ".T01" is read as split files. The
// source file is closed again when Open ends; Decrypt (decrypt/decrypt_job.h) reopens it.
//
// Promises:
// - Open reads only headers: a binary archive is walked by one exact read per header field and
//   one seek per entry (`NextEntry`), an ASCII one by reading lines without decoding them.
// - Names are reduced to their last path component; a name that is then empty, ".", "..", or
//   holds a control byte, a `HeaderLength` outside 32 .. 280 or not a multiple of 8, and a
//   `NextEntry` that is not exactly where the entry ends, are a corrupted header; a
//   `HeadersEncrypted` other than 0 or 1 is an unrecognized format (format/binary_layout.h). A
//   source that ends inside a header reports "Unexpected end of file reached." and keeps the
//   entries listed before it.
// - `EntryCount` above 1000: the first 1000 entries are listed after a warning.
// - Every message is the system's own text through the host. An input/output failure that no
//   rule names ends Open with one error box (IoError's text) and a cleared page.
// - All four commands run under the "job running" guard and do nothing (returning Busy or
//   false) while another job, Open or page command runs.
// - The password's bytes, the key text and the digest are wiped as soon as the keys are set
//   up; the password counts at most 250 bytes (255 less the salt), further bytes are ignored.
// Needs: a Host and its Session (`Editor3`, `lastDirectory`, `commandLineFile`, `abortFlag`,
// the page options).
#pragma once

#include <cstddef>
#include <string>

#include "decrypt/decrypt_state.h"
#include "host/host.h"

namespace tarnel {

inline constexpr std::size_t kMaxDecryptPassword = 250;

enum class OpenOutcome {
    Listed,     // the list shows the archive (perhaps only the entries before an end of text)
    Cancelled,  // the open dialog (page untouched), the headers question or the password
                // dialog (page cleared) was cancelled
    Failed,     // an error was reported; the page is cleared
    Busy,       // another job, Open or page command runs
};

// `DecryptOpenBtn`, and the start-up Open of `commandLineFile`: the source is
// `DecryptSourceCB`'s.
[[nodiscard]] OpenOutcome OpenSource(Host& host, DecryptState& state);
// The same for a given source; for SourceKind::File with a path no dialog is shown (the
// command line's archive), with an empty path the dialog is.
[[nodiscard]] OpenOutcome OpenSource(Host& host, DecryptState& state, SourceKind kind,
                                     const std::string& path = {});

// `DecryptCloseBtn`: clears the list and `Editor3`, resets the labels ("No file selected") and
// disables Close, Select All and Decrypt. false when refused by the guard.
[[nodiscard]] bool CloseSource(Host& host, DecryptState& state);

// Asks `TPassword2` for the password and compares the check value; on success the keys stay
// set up in state.cipher and `passwordAccepted` is true. "Password is incorrect" otherwise;
// a cancelled dialog returns false without a message.
[[nodiscard]] bool CheckPassword(Host& host, DecryptState& state);

// The list's horizontal scroll range fits its longest line.
void SetListExtent(Host& host);

// `DecryptListBox` OnClick: enables `DecryptDecryptBtn` when a line is selected.
void DecryptListClick(Host& host, const DecryptState& state);
// `DecryptSelectBtn`: selects every listed entry and enables `DecryptDecryptBtn` when there is
// one.
void SelectAll(Host& host, const DecryptState& state);

namespace detail {
// CloseSource without the guard, for Open and Decrypt themselves.
void ResetSource(Host& host, DecryptState& state);
// CheckPassword telling a cancelled dialog from a wrong password.
enum class PasswordResult { Accepted, Cancelled, Wrong };
[[nodiscard]] PasswordResult AskPassword(Host& host, DecryptState& state);
}  // namespace detail

}  // namespace tarnel
