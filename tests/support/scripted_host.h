// ScriptedHost: the Host of every job test. It answers dialogs from queues, records every
// message box (kind, buttons, exact text) and every progress call, and can press Cancel in
// `Tgauge` or `Tslack` after a given number of event pumps.
//
// Promises:
// - A message box with only an OK button answers Ok by itself; any other box takes the next
//   queued Answer. A dialog or box asked for with an empty queue, an answer that the box's
//   buttons do not offer, and a message text holding "\n" (the system's texts break lines with
//   "\r"), and a box with more than OK that does not name its question, are test failures
//   (GoogleTest ADD_FAILURE naming the dialog and text); the host then answers as a box closed
//   without a button (ClosedAnswer; dialogs cancel) so the job winds down.
// - Answers still queued when the host is destroyed are a test failure: a dialog the test
//   expected was never shown.
// - The clock is simulated: each ProcessEvents advances TickCount by msPerPump (10 unless set),
//   so waitPumping(500) pumps 51 times and returns at once. UseRealClock() restores the steady
//   clock of Host.
// - Cancel presses are counted in pumps made while the dialog in question is visible; the press
//   happens inside that ProcessEvents call, as a click would.
// Needs: GoogleTest (for ADD_FAILURE), tarnel_host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host.h"
#include "host/line_store.h"
#include "host/percent_meter.h"
#include "host/question.h"
#include "host/secret_bytes.h"
#include "host/session.h"

namespace tarnel {

namespace detail {
// Constructed before Host, so that Host can bind to the owned session.
struct OwnedSession {
    Session ownedSession;
};
}  // namespace detail

class ScriptedHost : private detail::OwnedSession, public Host {
  public:
    struct Message {
        MessageKind kind;
        Buttons buttons;
        std::string text;
        Answer answer;
        Question question = Question::Message;
    };

    struct ProgressView {
        bool visible = false;
        std::string caption;
        std::string panel;
        PercentMeter meter1;  // Tslack has none
        PercentMeter meter2;
        int shows = 0;
        int closes = 0;
        std::vector<std::string> panels;  // every Panel1 text set, in order
    };

    ScriptedHost();
    ~ScriptedHost() override;

    // ---- the script
    void QueueAnswer(Answer answer);
    void QueueSaveFile(std::optional<std::string> path);
    void QueueOpenFile(std::optional<std::string> path);
    void QueueSelection(FileSelection selection);
    void QueueEncryptPassword(std::string_view password, bool caseSensitive);
    void QueueEncryptPasswordCancel();
    void QueueDecryptPassword(std::string_view password);
    void QueueDecryptPasswordCancel();
    void QueueSplitSize(std::optional<std::uint32_t> linesPerFile);
    void QueueConfirmEditorChanges(bool goOn);
    // Forget what is still queued (a test that stops a job early on purpose).
    void DiscardUnusedAnswers();

    void PressGaugeCancelAfterPumps(std::size_t pumps);
    void PressSlackCancelAfterPumps(std::size_t pumps);
    // Runs inside every ProcessEvents, with the pump's number counted from 1.
    void OnPump(std::function<void(std::size_t pump)> action) { onPump_ = std::move(action); }
    void UseRealClock() noexcept { realClock_ = true; }
    std::uint64_t msPerPump = 10;

    // ---- what happened
    const std::vector<Message>& messages() const noexcept { return messages_; }
    std::vector<std::string> MessageTexts() const;
    // Every call in order, as "name" or "name: argument": "gauge.show", "window.enable",
    // "gauge.caption: Encrypting to X.TRN", "message: <text>", "pump" is not logged.
    const std::vector<std::string>& log() const noexcept { return log_; }
    std::size_t pumps() const noexcept { return pumps_; }

    std::vector<FileDialogRequest> saveRequests;
    std::vector<FileDialogRequest> openRequests;
    std::vector<std::string> selectCaptions;  // captions of SelectFiles
    std::vector<std::string> selectDirectories;
    struct DecryptPasswordRequest {
        std::string caption;
        bool caseSensitive;
    };
    std::vector<DecryptPasswordRequest> decryptPasswordRequests;
    std::size_t encryptPasswordRequests = 0;
    struct SplitRequest {
        std::uint32_t highest;
        std::uint32_t value;
    };
    std::vector<SplitRequest> splitRequests;

    ProgressView gauge;
    ProgressView slack;
    bool mainWindowEnabled = true;
    bool busyCursor = false;

    // The clipboard: text (nullopt: none), other formats beside it, whether it refuses a copy.
    std::optional<std::string> clipboardText;
    bool clipboardNonText = false;
    bool clipboardRefuses = false;
    std::optional<ClipboardText> clipboardKind;  // of the last successful copy

    // The editor page; starts empty (one empty line), unmodified, without a file name.
    LineStore editorText;
    std::string editorFileName;
    bool editorModified = false;

    // The Encrypt and Wipe page labels as refreshListSummary last set them.
    std::string encryptLabel = "0 files, 0 bytes";
    std::string wipeLabel = "0 files, 0 bytes";
    std::size_t summaryRefreshes = 0;

    // The Decrypt page.
    std::vector<std::string> decryptLines;
    std::vector<bool> decryptSelected;
    void SelectDecryptLine(std::size_t index, bool selected = true);
    std::map<DecryptLabelId, std::string> decryptLabels;
    std::map<DecryptButtonId, bool> decryptButtons;
    std::size_t decryptExtentUpdates = 0;

    // ---- Host
    std::optional<std::string> SaveFileDialog(const FileDialogRequest& request) override;
    std::optional<std::string> OpenFileDialog(const FileDialogRequest& request) override;
    FileSelection SelectFiles(std::string_view caption,
                              const std::string& initialDirectory) override;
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
    void SetSlackCaption(std::string_view caption) override;
    void SetSlackPanel(std::string_view text) override;
    void CloseSlack() override;
    void EnableMainWindow(bool enabled) override;
    void SetBusyCursor(bool busy) override;
    void ProcessEvents() override;
    std::uint64_t TickCount() override;
    bool ClipboardHasText() override;
    bool ClipboardHasNonText() override;
    void PasteClipboardText(LineStore& store) override;
    bool CopyToClipboard(const LineStore& store, ClipboardText kind) override;
    void ReadEditorText(LineStore& into) override;
    void SetEditorText(const LineStore& text) override;
    void SetEditorFileName(std::string_view name) override;
    void SetEditorModified(bool modified) override;
    bool confirmEditorChanges() override;
    void refreshListSummary(FileListId list) override;
    void ClearDecryptList() override;
    void AddDecryptLine(std::string_view line) override;
    std::size_t DecryptLineCount() override;
    bool IsDecryptLineSelected(std::size_t index) override;
    void SelectAllDecryptLines() override;
    void SetDecryptListExtent() override;
    void SetDecryptLabel(DecryptLabelId label, std::string_view text) override;
    void EnableDecryptButton(DecryptButtonId button, bool enabled) override;

  protected:
    Answer AskMessageBox(Question question, MessageKind kind, Buttons buttons,
                         std::string_view text) override;
    void DoShowSlack() override;

  private:
    struct PasswordAnswer {
        bool cancel = false;
        std::string password;
        bool caseSensitive = true;
    };

    void Log(std::string_view what, std::string_view argument = {});

    std::vector<Message> messages_;
    std::vector<std::string> log_;
    std::deque<Answer> answers_;
    std::deque<std::optional<std::string>> saveFiles_;
    std::deque<std::optional<std::string>> openFiles_;
    std::deque<FileSelection> selections_;
    std::deque<PasswordAnswer> encryptPasswords_;
    std::deque<PasswordAnswer> decryptPasswords_;
    std::deque<std::optional<std::uint32_t>> splitSizes_;
    std::deque<bool> editorConfirmations_;

    std::optional<std::size_t> gaugeCancelIn_;
    std::optional<std::size_t> slackCancelIn_;
    std::function<void(std::size_t)> onPump_;
    std::size_t pumps_ = 0;
    std::uint64_t fakeNow_ = 1000;
    bool realClock_ = false;
};

}  // namespace tarnel
