
#include "host/quiet_host.h"
#include "host/question.h"

namespace tarnel {

Answer QuietHost::AskMessageBox(Question, MessageKind, Buttons buttons, std::string_view) {
    return ClosedAnswer(buttons);
}

std::optional<std::string> QuietHost::SaveFileDialog(const FileDialogRequest&) {
    return std::nullopt;
}
std::optional<std::string> QuietHost::OpenFileDialog(const FileDialogRequest&) {
    return std::nullopt;
}
FileSelection QuietHost::SelectFiles(std::string_view, const std::string&) {
    return {};
}
std::optional<EncryptPassword> QuietHost::AskEncryptPassword() {
    return std::nullopt;
}
std::optional<SecretBytes> QuietHost::AskDecryptPassword(std::string_view, bool) {
    return std::nullopt;
}
std::optional<std::uint32_t> QuietHost::AskSplitSize(std::uint32_t, std::uint32_t) {
    return std::nullopt;
}

void QuietHost::SetGaugeCaption(std::string_view) {}
void QuietHost::SetGaugePanel(std::string_view) {}
void QuietHost::SetGaugeMeter1(std::int64_t) {}
void QuietHost::SetGaugeMeter2(std::int64_t) {}
void QuietHost::ShowGauge() {}
void QuietHost::CloseGauge() {}
void QuietHost::SetSlackCaption(std::string_view) {}
void QuietHost::SetSlackPanel(std::string_view) {}
void QuietHost::CloseSlack() {}
void QuietHost::DoShowSlack() {}

void QuietHost::EnableMainWindow(bool) {}
void QuietHost::SetBusyCursor(bool) {}
void QuietHost::ProcessEvents() {}

bool QuietHost::ClipboardHasText() {
    return false;
}
bool QuietHost::ClipboardHasNonText() {
    return false;
}
void QuietHost::PasteClipboardText(LineStore& store) {
    store.Clear();
}
bool QuietHost::CopyToClipboard(const LineStore&, ClipboardText) {
    return false;
}

void QuietHost::ReadEditorText(LineStore& into) {
    into.Clear();
    into.Append("");
}
void QuietHost::SetEditorText(const LineStore&) {}
void QuietHost::SetEditorFileName(std::string_view) {}
void QuietHost::SetEditorModified(bool) {}
bool QuietHost::confirmEditorChanges() {
    return true;
}
void QuietHost::refreshListSummary(FileListId) {}

void QuietHost::ClearDecryptList() {}
void QuietHost::AddDecryptLine(std::string_view) {}
std::size_t QuietHost::DecryptLineCount() {
    return 0;
}
bool QuietHost::IsDecryptLineSelected(std::size_t) {
    return false;
}
void QuietHost::SelectAllDecryptLines() {}
void QuietHost::SetDecryptListExtent() {}
void QuietHost::SetDecryptLabel(DecryptLabelId, std::string_view) {}
void QuietHost::EnableDecryptButton(DecryptButtonId, bool) {}

}  // namespace tarnel
