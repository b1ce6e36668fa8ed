// Host: everything a job needs from whoever runs it and that speaks to the user. The Qt program,
// the terminal front end and the tests' scripted host implement it; the engine never prints.
//
// Promises to the jobs:
// - Every call returns on the calling thread; dialogs are modal and give their result as data.
// - Message texts are passed exactly as the system words them, "\r" starting a new line; the
//   implementation turns that into its own line break and shows the text as plain text.
// - Cancel in `Tgauge` runs GaugeCancelled (sets `abortFlag` and `gaugeCancelled`, enables the
//   main window, closes the dialog); Cancel in `Tslack` runs SlackCancelled (sets
//   `wipeCancelFlag`, the dialog stays open). Both happen only inside ProcessEvents, so the flags
//   are plain values.
// - ShowSlack clears `wipeCancelFlag`, as the dialog's FormShow does.
// - waitPumping(ms) pumps events until more than ms milliseconds of TickCount have passed. The
//   pause lets the user see each finished file in a progress dialog; a host without such a
//   dialog (the terminal) may override it to pump once and return.
// Needs from an implementation: the pure virtual calls below, and the Session it serves.
// QuietHost (host/quiet_host.h) implements them all as a host that shows nothing. The message
// box's words (MessageKind, Buttons, Answer, Question) come with this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/line_store.h"
#include "host/question.h"  // IWYU pragma: export (the message box's words)
#include "host/secret_bytes.h"
#include "host/session.h"

namespace tarnel {

// The standard open and save dialogs. filter is in the system's form,
// "Tarnel files (*.trn)|*.trn|All files (*.*)|*.*"; the save dialog asks before an existing
// file is replaced and appends defaultExtension (without ".") to a name that has none.
struct FileDialogRequest {
    std::string title;
    std::string filter;
    std::string defaultExtension;
    std::string initialDirectory;  // the jobs pass `lastDirectory`
    std::string initialName;
};

// The result of the program's own multi-select file dialog (`TFileDialog1`).
struct FileSelection {
    enum class Kind {
        Cancelled,  // Cancel, Escape or an empty name box: nothing is added
        Selected,   // lines chosen in the file list (also "All" on an empty directory: no paths)
        Typed,      // one name typed into the name box; paths[0] = directory + "/" + name,
                    // which need not exist
    };
    Kind kind = Kind::Cancelled;
    std::string directory;           // the dialog's directory when it closed
    std::vector<std::string> paths;  // full paths, in the dialog's order
};

// What `TPasswordDlg` accepted: the password as typed (already folded to upper case, ASCII
// letters only, when caseSensitive is false) and the state of "Case sensitive".
struct EncryptPassword {
    SecretBytes password;
    bool caseSensitive = true;
};

// The labels of the Decrypt page, set by Open and cleared by CloseSource:
enum class DecryptLabelId {
    DecryptLabel,   // above the list: "No file selected", or how many files are in which source
    DecryptLabelA,  // Info: the cipher ("40-bit PC1", "160-bit Blowfish", "32-bit Blowfish")
    DecryptLabelB,  // Info: the container ("Binary format", "ASCII format", " (split)", "(v1.0)")
    DecryptLabelC,  // Info: the kind of key ("Private Key")
};
enum class DecryptButtonId { DecryptSelectBtn, DecryptDecryptBtn, DecryptCloseBtn };

// What a line store put onto the clipboard holds. Decrypted text is marked so that clipboard
// histories do not keep it.
enum class ClipboardText { Armour, Decrypted };

// Work that a job has put off and whose failure it reports: done before the user sees the next
// message, so that messages come in the order of the work. A job installs it for its run
// (Host::SetMessageBarrier) and removes it before it ends.
class MessageBarrier {
  public:
    // Called before each message box. std::nullopt shows the box; an answer stands in for it:
    // the put-off work failed and the job is stopping, so the box is one it would never have
    // reached.
    virtual std::optional<Answer> BeforeMessage(Buttons buttons) = 0;

  protected:
    ~MessageBarrier() = default;
};

class Host {
  public:
    explicit Host(Session& session) noexcept : session_(session) {}
    virtual ~Host() = default;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    Session& session() noexcept { return session_; }

    // ---- message boxes; a box with more than OK names its question (host/question.h), and
    // one closed without a button answers ClosedAnswer(buttons).
    Answer MessageBox(MessageKind kind, Buttons buttons, std::string_view text,
                      Question question = Question::Message) {
        if (barrier_ != nullptr) {
            if (const std::optional<Answer> answer = barrier_->BeforeMessage(buttons)) {
                return *answer;
            }
        }
        return AskMessageBox(question, kind, buttons, text);
    }
    // nullptr removes it.
    void SetMessageBarrier(MessageBarrier* barrier) noexcept { barrier_ = barrier; }
    void ShowError(std::string_view text) { MessageBox(MessageKind::Error, Buttons::Ok, text); }
    void ShowInformation(std::string_view text) {
        MessageBox(MessageKind::Information, Buttons::Ok, text);
    }
    void ShowWarning(std::string_view text) { MessageBox(MessageKind::Warning, Buttons::Ok, text); }
    // An error during a job: the error box, then `abortFlag` := true so every loop stops.
    void ReportJobError(std::string_view text) {
        ShowError(text);
        session_.abortFlag = true;
    }

    // ---- dialogs; std::nullopt is Cancel
    virtual std::optional<std::string> SaveFileDialog(const FileDialogRequest& request) = 0;
    virtual std::optional<std::string> OpenFileDialog(const FileDialogRequest& request) = 0;
    // `TFileDialog1` with the list's Add caption, opening in initialDirectory.
    virtual FileSelection SelectFiles(std::string_view caption,
                                      const std::string& initialDirectory) = 0;
    // `TPasswordDlg` (its own checks and messages happen inside).
    virtual std::optional<EncryptPassword> AskEncryptPassword() = 0;
    // `TPassword2`: caption is the source's name; the case label says "Case sensitivity is ON"
    // when caseSensitive, else "Case sensitivity is OFF". The password is returned as typed.
    virtual std::optional<SecretBytes> AskDecryptPassword(std::string_view caption,
                                                          bool caseSensitive) = 0;
    // `TSplitSize`: `SplitEdit` ranges 1 .. highest and starts at value; the lines per file.
    virtual std::optional<std::uint32_t> AskSplitSize(std::uint32_t highest,
                                                      std::uint32_t value) = 0;

    // ---- `Tgauge`: caption, `Panel1`, `meter1` (current file), `meter2` (all files), both
    // percentages clamped to 0 .. 100 as PercentMeter does; shown modeless.
    virtual void SetGaugeCaption(std::string_view caption) = 0;
    virtual void SetGaugePanel(std::string_view text) = 0;
    virtual void SetGaugeMeter1(std::int64_t percent) = 0;
    virtual void SetGaugeMeter2(std::int64_t percent) = 0;
    virtual void ShowGauge() = 0;
    virtual void CloseGauge() = 0;

    // ---- `Tslack`: caption and `Panel1`; shown modeless.
    virtual void SetSlackCaption(std::string_view caption) = 0;
    virtual void SetSlackPanel(std::string_view text) = 0;
    void ShowSlack() {
        session_.wipeCancelFlag = false;
        DoShowSlack();
    }
    virtual void CloseSlack() = 0;

    // ---- main window and event loop
    virtual void EnableMainWindow(bool enabled) = 0;
    virtual void SetBusyCursor(bool busy) = 0;  // the hourglass of Open
    // Handles every window event that is waiting, then returns.
    virtual void ProcessEvents() = 0;
    // Milliseconds of a monotonic clock; the default reads std::chrono::steady_clock.
    virtual std::uint64_t TickCount();
    virtual void waitPumping(std::uint32_t milliseconds);

    // ---- clipboard
    virtual bool ClipboardHasText() = 0;
    // The clipboard also offers data that is not text (image, URLs, ...); aliases of the one
    // text do not count.
    virtual bool ClipboardHasNonText() = 0;
    // The clipboard's text into store (LineStore::AssignText); an empty store without text.
    virtual void PasteClipboardText(LineStore& store) = 0;
    // All lines of store onto the clipboard; false when the clipboard refuses them.
    virtual bool CopyToClipboard(const LineStore& store, ClipboardText kind) = 0;

    // ---- the editor page (`Editor1`, its file-name panel `EditorPanel3`, its modified mark)
    // Its paragraphs; an empty editor gives one empty line.
    virtual void ReadEditorText(LineStore& into) = 0;
    virtual void SetEditorText(const LineStore& text) = 0;
    virtual void SetEditorFileName(std::string_view name) = 0;
    virtual void SetEditorModified(bool modified) = 0;
    // `confirmEditorChanges`: true to go on (saved, unchanged, empty, or "No"), false to stop.
    virtual bool confirmEditorChanges() = 0;

    // ---- the Encrypt and Wipe pages: label, scroll extent and buttons from the list's state.
    virtual void refreshListSummary(FileListId list) = 0;

    // ---- the Decrypt page: `DecryptListBox`, its labels and buttons. Indexes from 0.
    virtual void ClearDecryptList() = 0;
    virtual void AddDecryptLine(std::string_view line) = 0;
    virtual std::size_t DecryptLineCount() = 0;
    virtual bool IsDecryptLineSelected(std::size_t index) = 0;
    virtual void SelectAllDecryptLines() = 0;
    // `SetListExtent`: the horizontal scroll range fits the longest line.
    virtual void SetDecryptListExtent() = 0;
    virtual void SetDecryptLabel(DecryptLabelId label, std::string_view text) = 0;
    virtual void EnableDecryptButton(DecryptButtonId button, bool enabled) = 0;

  protected:
    virtual Answer AskMessageBox(Question question, MessageKind kind, Buttons buttons,
                                 std::string_view text) = 0;
    virtual void DoShowSlack() = 0;
    // For the implementations' Cancel buttons (and closing a progress dialog during a job).
    void GaugeCancelled();
    void SlackCancelled() noexcept { session_.wipeCancelFlag = true; }

  private:
    Session& session_;
    MessageBarrier* barrier_ = nullptr;
};

}  // namespace tarnel
