// TerminalHost: the Host of tarnel, the command-line front end.
//
// Promises:
// - Message boxes with only OK print their text as lines, each "\r" a line break: errors and
//   warnings on standard error, information on standard output, or on standard error too while
//   standard output carries data (armour, an entry's bytes). Text bound for a terminal passes
//   TerminalSafe. With a MessageStyle set, errors and warnings start with "tarnel: ", the
//   summaries go to standard error whatever standard output carries, and quiet drops them.
// - Dialogs are answered from the command line where it says: the save dialog by -o, the
//   password dialogs by -p or --password-fd (first line of the file, of standard input for
//   "-p -", or of the descriptor, its CR LF removed; the rules of
//   `OKBtnClick` still apply to an encryption password), the overwrite question by --overwrite,
//   the first split dialog by -l; each question by its name (host/question.h). Otherwise they are
//   asked on the terminal (a password twice for encryption, without echo, until the rules accept
//   it); without a terminal the question takes the safe answer (SafeAnswer, host/question.h), and a
//   password that can be had neither way is a usage error. "... headers are encrypted, select OK to
//   decrypt." is answered OK: the command that named the archive asked for it.
// - A cancel request seen while Open lists the entries sets `abortFlag`, which ends the listing.
// - `Tgauge` is a ProgressLine on standard error when that is a terminal. A cancel request
//   (Ctrl-C) is seen in ProcessEvents: Cancel of `Tgauge` while it is shown, `abortFlag`
//   otherwise. waitPumping pumps once: a terminal has no dialog to keep in view.
// - Standard input is the editor page's text (--text); the editor page's new text (the armour
//   of "-o -") goes to standard output. There is no clipboard: it holds no text and refuses.
//   The open dialog and the file selection cancel: the command line names the files.
// Needs: a Session; the streams and the terminal of the process (or of a test).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command_line.h"
#include "cli/progress_line.h"
#include "cli/terminal.h"
#include "encrypt/password_rules.h"
#include "host/host.h"
#include "host/line_store.h"
#include "host/question.h"
#include "host/quiet_host.h"
#include "host/secret_bytes.h"
#include "host/session.h"

namespace tarnel::cli {

struct Streams {
    int input = 0;
    int output = 1;
    int error = 2;
};

// What the command line answers for the dialogs.
struct DialogAnswers {
    std::string saveTarget;    // -o
    std::string passwordFile;  // -p; "-": standard input; empty: passwordFd, else the terminal
    int passwordFd = -1;       // --password-fd
    PasswordOptions passwordOptions;
    OverwriteMode overwrite = OverwriteMode::Ask;
    std::optional<std::uint32_t> linesPerFile;  // -l
    bool confirm = false;  // wipe --yes: an OK/Cancel confirmation no terminal can ask is OK
    // Yes/No questions are answered No without asking: the split offer for an archive that goes
    // to standard output, where there is no file to split.
    bool declineYesNo = false;
    // Yes/No confirmations are answered Yes without asking: the replacement of old split files,
    // once --force or the terminal's own question allowed it.
    bool approveYesNo = false;
};

// How the commands' own messages look beside the system's texts.
struct MessageStyle {
    bool prefixed = false;          // "tarnel: " before errors and warnings
    bool summariesToError = false;  // information on standard error
    bool quiet = false;             // no information at all
};

class TerminalHost final : public QuietHost {
  public:
    TerminalHost(Session& session, const Streams& streams, Terminal terminal, DialogAnswers answers,
                 bool progress);

    // ---- what happened
    bool problemReported() const noexcept { return errors_ + warnings_ > 0; }
    const std::string& usageError() const noexcept { return usageError_; }
    // A cancel request reached the host, or a dialog asked on the terminal was cancelled.
    bool cancelled() const noexcept { return cancelled_; }
    void SetUsageError(std::string text);
    void SetMessageStyle(const MessageStyle& style) noexcept { style_ = style; }
    // The job's own replace confirmation is answered Yes from now on (see DialogAnswers).
    void ApproveReplacement() noexcept { answers_.approveYesNo = true; }
    // The answer of the save dialog from now on.
    void SetSaveTarget(std::string path) { answers_.saveTarget = std::move(path); }
    void SetDeclineYesNo(bool decline) noexcept { answers_.declineYesNo = decline; }
    const MessageStyle& messageStyle() const noexcept { return style_; }
    bool terminalAvailable() const noexcept { return terminal_.available(); }

    // Appended as ": detail" to the next "Error ..." printed (opening, creating, reading): the
    // path as typed and the system's reason for a failure the engine reports in its own words.
    void SetErrorDetail(std::string detail) { errorDetail_ = std::move(detail); }
    // The text of the last error, and taking it back when the command tries again (a wrong
    // password typed on the terminal).
    const std::string& lastError() const noexcept { return lastError_; }
    void ForgetLastError();
    // The last password came from the terminal.
    bool passwordTyped() const noexcept { return passwordTyped_; }
    // The entries shown in `Tgauge` when an error or warning was reported, in order, once each.
    const std::vector<std::string>& problemEntries() const noexcept { return problemEntries_; }
    // Prints an error of the command line itself, counted as one.
    void PrintError(std::string_view text);
    // Writes data (a listing) to standard output, made safe for a terminal there.
    void PrintData(std::string_view text);
    // The entries reported as damaged: a CRC-32 failure or an unknown method.
    std::size_t damagedEntryCount() const noexcept { return damaged_; }
    // The overwrite questions answered No: files left as they were, entries not extracted.
    std::size_t keptFileCount() const noexcept { return kept_; }

    // Standard output carries data: information goes to standard error from now on.
    void SetOutputCarriesData(bool carries) noexcept { outputCarriesData_ = carries; }
    // Writes text as lines to standard output (or to standard error while standard output
    // carries data), "\r" as a line break.
    void PrintInformation(std::string_view text);

    // ---- the Decrypt page as the commands read it
    const std::vector<std::string>& decryptLines() const noexcept { return decryptLines_; }
    void SelectDecryptLine(std::size_t index, bool selected = true);
    const std::string& decryptLabel(DecryptLabelId label) const;

    // ---- Host
    std::optional<std::string> SaveFileDialog(const FileDialogRequest& request) override;
    std::optional<EncryptPassword> AskEncryptPassword() override;
    std::optional<SecretBytes> AskDecryptPassword(std::string_view caption,
                                                  bool caseSensitive) override;
    std::optional<std::uint32_t> AskSplitSize(std::uint32_t highest, std::uint32_t value) override;
    void SetGaugeCaption(std::string_view caption) override;
    void SetGaugePanel(std::string_view text) override;
    void SetGaugeMeter1(std::int64_t percent) override;
    void SetGaugeMeter2(std::int64_t percent) override;
    void ShowGauge() override;
    void CloseGauge() override;
    void CloseSlack() override;
    void ProcessEvents() override;
    void waitPumping(std::uint32_t milliseconds) override;
    void ReadEditorText(LineStore& into) override;
    void SetEditorText(const LineStore& text) override;
    void ClearDecryptList() override;
    void AddDecryptLine(std::string_view line) override;
    std::size_t DecryptLineCount() override;
    bool IsDecryptLineSelected(std::size_t index) override;
    void SelectAllDecryptLines() override;
    void SetDecryptLabel(DecryptLabelId label, std::string_view text) override;

  protected:
    Answer AskMessageBox(Question question, MessageKind kind, Buttons buttons,
                         std::string_view text) override;
    void DoShowSlack() override;

  private:
    void Print(int fd, std::string_view text);
    Answer AskOnTerminal(Buttons buttons, std::string_view text);
    Answer Answered(Question question, MessageKind kind, Buttons buttons, std::string_view text);
    std::optional<SecretBytes> ReadPasswordFile();
    std::optional<SecretBytes> ReadPasswordLine(int fd, const std::string& from);
    bool NeedPassword();
    bool PasswordGiven() const noexcept;

    Streams streams_;
    Terminal terminal_;
    DialogAnswers answers_;
    ProgressLine gauge_;
    bool outputCarriesData_ = false;
    bool splitAnswered_ = false;
    bool slackShown_ = false;

    int errors_ = 0;
    int warnings_ = 0;
    bool cancelled_ = false;
    std::string usageError_;
    MessageStyle style_;
    std::string errorDetail_;
    std::string lastError_;
    bool passwordTyped_ = false;
    std::string gaugePanel_;
    std::vector<std::string> problemEntries_;
    std::size_t damaged_ = 0;
    std::size_t kept_ = 0;

    std::vector<std::string> decryptLines_;
    std::vector<bool> decryptSelected_;
    std::string decryptLabels_[4];
};

}  // namespace tarnel::cli
