// QuietHost: a Host that shows nothing and asks nobody, for hosts that speak to the user through
// only some of the calls (the terminal, the fuzz targets, the tests) to build on.
//
// Promises:
// - A message box answers as if it were closed without a button (ClosedAnswer).
// - Every dialog is cancelled; the progress dialogs, the main window, the cursor, the list
//   summaries and the Decrypt page's labels and buttons change nothing.
// - The clipboard holds no text and refuses a copy; the editor is empty (one empty line), takes
//   any text and file name without keeping them, and holds no unsaved text.
// - The Decrypt page's list holds no lines.
// Needs: the Session it serves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"
#include "host/line_store.h"
#include "host/question.h"
#include "host/secret_bytes.h"
#include "host/session.h"

namespace tarnel {

class QuietHost : public Host {
  public:
    using Host::Host;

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
};

}  // namespace tarnel
