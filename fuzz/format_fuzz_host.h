// A Host for the format fuzz targets: answers nothing, shows nothing, never pumps a dialog.
// Message boxes are counted so that a target can check that a failure was reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"

namespace tarnel {

namespace detail {
struct FuzzSession {
    Session ownSession;
};
}  // namespace detail

class FuzzHost : private detail::FuzzSession, public Host {
  public:
    FuzzHost() : Host(ownSession) {}
    std::size_t messages = 0;

    Answer MessageBox(MessageKind, Buttons, std::string_view) override {
        ++messages;
        return Answer::Ok;
    }
    std::optional<std::string> SaveFileDialog(const FileDialogRequest&) override { return {}; }
    std::optional<std::string> OpenFileDialog(const FileDialogRequest&) override { return {}; }
    FileSelection SelectFiles(std::string_view, const std::string&) override { return {}; }
    std::optional<EncryptPassword> AskEncryptPassword() override { return {}; }
    std::optional<SecretBytes> AskDecryptPassword(std::string_view, bool) override { return {}; }
    std::optional<std::uint32_t> AskSplitSize(std::uint32_t, std::uint32_t) override { return {}; }
    void SetGaugeCaption(std::string_view) override {}
    void SetGaugePanel(std::string_view) override {}
    void SetGaugeMeter1(std::int64_t) override {}
    void SetGaugeMeter2(std::int64_t) override {}
    void ShowGauge() override {}
    void CloseGauge() override {}
    void SetSlackCaption(std::string_view) override {}
    void SetSlackPanel(std::string_view) override {}
    void CloseSlack() override {}
    void EnableMainWindow(bool) override {}
    void SetBusyCursor(bool) override {}
    void ProcessEvents() override {}
    bool ClipboardHasText() override { return false; }
    bool ClipboardHasNonText() override { return false; }
    void PasteClipboardText(LineStore&) override {}
    bool CopyToClipboard(const LineStore&, ClipboardText) override { return false; }
    void ReadEditorText(LineStore&) override {}
    void SetEditorText(const LineStore&) override {}
    void SetEditorFileName(std::string_view) override {}
    void SetEditorModified(bool) override {}
    bool confirmEditorChanges() override { return true; }
    void refreshListSummary(FileListId) override {}
    void ClearDecryptList() override {}
    void AddDecryptLine(std::string_view) override {}
    std::size_t DecryptLineCount() override { return 0; }
    bool IsDecryptLineSelected(std::size_t) override { return false; }
    void SelectAllDecryptLines() override {}
    void SetDecryptListExtent() override {}
    void SetDecryptLabel(DecryptLabelId, std::string_view) override {}
    void EnableDecryptButton(DecryptButtonId, bool) override {}

  protected:
    void DoShowSlack() override {}
};

}  // namespace tarnel
