// QtHost: the Host of the desktop program, on the widgets of the main window (`TForm1`) and its
// long-lived dialogs.
//
// Promises, beyond host/host.h:
// - Message boxes are QMessageBox with the kind's icon, the button set asked for ("All" for the
//   fourth button of YesNoCancelAll, whose buttons read Yes, No, Cancel, All on every desktop),
//   the system's text as plain text with "\r" as a line break;
//   closing one without a button answers as host.h says. A wipe confirmation defaults to Cancel.
//   Every modal dialog goes through the DialogRunner.
// - `Tgauge` Cancel (and closing it or the main window during a job) runs GaugeCancelled;
//   `Tslack` Cancel runs SlackCancelled. CancelRunningJob is that same Cancel for the main
//   window's close control.
// - EnableMainWindow disables the notebook, the whole client area of the main window; the
//   progress dialogs and message boxes stay usable.
// - ProcessEvents handles all pending events of the application (QCoreApplication).
// - The clipboard: text counts when the clipboard offers text/plain; any offered format that is
//   not an alias of that text counts as non-text. Text placed by CopyToClipboard is the store's
//   lines joined by "\n"; decrypted text carries "x-kde-passwordManagerHint: secret".
// Needs: the TForm1 it serves, a DialogRunner.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QMessageBox;

#include "host/host.h"
#include "host/line_store.h"
#include "host/secret_bytes.h"
#include "host/session.h"

namespace tarnel {

class DialogRunner;
class TForm1;

class QtHost final : public Host {
  public:
    QtHost(Session& session, TForm1& form, DialogRunner& dialogs);

    // The Cancel buttons of `Tgauge` and `Tslack`.
    void PressGaugeCancel() { GaugeCancelled(); }
    void PressSlackCancel() { SlackCancelled(); }
    // Closing the main window while a job runs: Cancel in the progress dialog it shows.
    void CancelRunningJob();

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
    static void SetEscapeButton(QMessageBox& box, Buttons buttons);
    std::optional<std::string> FileDialog(const FileDialogRequest& request, bool save);

    TForm1& form_;
    DialogRunner& dialogs_;
};

// Whether a clipboard format is one of the aliases of its text (or the hint that marks it).
bool IsTextAlias(const QString& format);

}  // namespace tarnel
