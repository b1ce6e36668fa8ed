/*
 * Plays the user and the window system for a job under test. A test first fills one queue per kind
 * of dialog; when the job asks, the matching override logs the call and hands back the oldest
 * entry, while an empty queue gives a test failure and the answer of a closed dialog. Setters
 * store what the job passes in public fields that the test reads afterwards. ProcessEvents drives
 * time: it advances the simulated clock, counts down to armed Cancel presses, then runs the test's
 * own action. The destructor reports entries left in the queues.
 */
#include "support/scripted_host.h"

#include <gtest/gtest.h>

#include <utility>

#include "host/file_list.h"
#include "host/question.h"

namespace tarnel {

namespace {

const char* KindName(MessageKind kind) {
    switch (kind) {
        case MessageKind::Error:
            return "error";
        case MessageKind::Information:
            return "information";
        case MessageKind::Warning:
            return "warning";
        case MessageKind::Confirmation:
            return "confirmation";
    }
    return "?";
}

}  // namespace

// Bases are destroyed in reverse order, so the session given to Host also outlives Host's own
// destructor.
ScriptedHost::ScriptedHost() : Host(ownedSession) {
    // An empty editor is one empty line, not zero lines; SetEditorText keeps the same rule.
    editorText.Append("");
}

ScriptedHost::~ScriptedHost() {
    // A new answer queue has to be added to this sum, to the message below and to
    // DiscardUnusedAnswers, or its leftovers go unnoticed. With one message box answer and two
    // split sizes left, the sum is 3 and the text breaks it down as 1 and 2.
    const std::size_t left = answers_.size() + saveFiles_.size() + openFiles_.size() +
                             selections_.size() + encryptPasswords_.size() +
                             decryptPasswords_.size() + splitSizes_.size() +
                             editorConfirmations_.size();
    if (left > 0) {
        ADD_FAILURE() << "ScriptedHost: " << left
                      << " queued answer(s) never used: an expected dialog was not shown ("
                      << answers_.size() << " message box, " << saveFiles_.size() << " save, "
                      << openFiles_.size() << " open, " << selections_.size() << " selection, "
                      << encryptPasswords_.size() << " encrypt password, "
                      << decryptPasswords_.size() << " decrypt password, " << splitSizes_.size()
                      << " split size, " << editorConfirmations_.size() << " editor confirmation)";
    }
}

// An empty argument leaves the bare name: an empty panel text is logged as "gauge.panel", without
// the colon that "gauge.panel: text" has.
void ScriptedHost::Log(std::string_view what, std::string_view argument) {
    std::string entry(what);
    if (!argument.empty()) {
        entry += ": ";
        entry += argument;
    }
    log_.push_back(std::move(entry));
}

// ---- the script

void ScriptedHost::QueueAnswer(Answer answer) {
    answers_.push_back(answer);
}
// nullopt is a real entry that plays the user cancelling this dialog; it differs from an empty
// queue, which returns the same value but also fails the test.
void ScriptedHost::QueueSaveFile(std::optional<std::string> path) {
    saveFiles_.push_back(std::move(path));
}
void ScriptedHost::QueueOpenFile(std::optional<std::string> path) {
    openFiles_.push_back(std::move(path));
}
void ScriptedHost::QueueSelection(FileSelection selection) {
    selections_.push_back(std::move(selection));
}
void ScriptedHost::QueueEncryptPassword(std::string_view password, bool caseSensitive) {
    encryptPasswords_.push_back({false, std::string(password), caseSensitive});
}
void ScriptedHost::QueueEncryptPasswordCancel() {
    encryptPasswords_.push_back({true, {}, true});
}
void ScriptedHost::QueueDecryptPassword(std::string_view password) {
    // The case flag is not read for decryption: AskDecryptPassword gets it from the job and
    // records it, so the true here has no effect.
    decryptPasswords_.push_back({false, std::string(password), true});
}
void ScriptedHost::QueueDecryptPasswordCancel() {
    decryptPasswords_.push_back({true, {}, true});
}
void ScriptedHost::QueueSplitSize(std::optional<std::uint32_t> linesPerFile) {
    splitSizes_.push_back(linesPerFile);
}
void ScriptedHost::QueueConfirmEditorChanges(bool goOn) {
    editorConfirmations_.push_back(goOn);
}

void ScriptedHost::DiscardUnusedAnswers() {
    // Armed Cancel presses and the recorded messages, requests and log stay as they are.
    answers_.clear();
    saveFiles_.clear();
    openFiles_.clear();
    selections_.clear();
    encryptPasswords_.clear();
    decryptPasswords_.clear();
    splitSizes_.clear();
    editorConfirmations_.clear();
}

void ScriptedHost::PressGaugeCancelAfterPumps(std::size_t pumps) {
    // Replaces a press armed earlier. With 3, two pumps made while the gauge is visible only count
    // down and the third presses; 0 and 1 both press on the first such pump.
    gaugeCancelIn_ = pumps;
}
void ScriptedHost::PressSlackCancelAfterPumps(std::size_t pumps) {
    slackCancelIn_ = pumps;
}

std::vector<std::string> ScriptedHost::MessageTexts() const {
    std::vector<std::string> texts;
    for (const Message& m : messages_) {
        texts.push_back(m.text);
    }
    return texts;
}

void ScriptedHost::SelectDecryptLine(std::size_t index, bool selected) {
    // ASSERT_LT returns from this function on a bad index, so the write below is not reached.
    // Checking against decryptLines serves for decryptSelected too, because the Decrypt page
    // methods keep both the same length.
    ASSERT_LT(index, decryptLines.size()) << "no line " << index << " in DecryptListBox";
    decryptSelected[index] = selected;
}

// ---- message boxes and dialogs

Answer ScriptedHost::AskMessageBox(Question question, MessageKind kind, Buttons buttons,
                                   std::string_view text) {
    // Logged before any check, while the Message record is added last, once the answer is known; a
    // box that fails a check still ends up in both.
    Log("message", text);
    if (text.find('\n') != std::string_view::npos) {
        ADD_FAILURE() << "message text breaks lines with \\n instead of \\r: \"" << text << "\"";
    }
    Answer answer = Answer::Ok;
    if (buttons != Buttons::Ok && question == Question::Message) {
        ADD_FAILURE() << "ScriptedHost: the " << KindName(kind) << " box \"" << text
                      << "\" asks a question without naming it";
    }
    if (buttons != Buttons::Ok) {
        if (answers_.empty()) {
            ADD_FAILURE() << "ScriptedHost: no answer queued for the " << KindName(kind)
                          << " box \"" << text << "\"";
            answer = ClosedAnswer(buttons);
        } else {
            answer = answers_.front();
            // Popped before the check, so an answer that this box does not offer is used up and
            // cannot shift onto the next box.
            answers_.pop_front();
            if (!Offers(buttons, answer)) {
                ADD_FAILURE() << "ScriptedHost: the queued answer is not a button of the "
                              << KindName(kind) << " box \"" << text << "\"";
                answer = ClosedAnswer(buttons);
            }
        }
    }
    messages_.push_back({kind, buttons, std::string(text), answer, question});
    return answer;
}

std::optional<std::string> ScriptedHost::SaveFileDialog(const FileDialogRequest& request) {
    Log("save dialog", request.title);
    saveRequests.push_back(request);
    if (saveFiles_.empty()) {
        ADD_FAILURE() << "ScriptedHost: no answer queued for the save dialog \"" << request.title
                      << "\"";
        return std::nullopt;
    }
    auto path = std::move(saveFiles_.front());
    saveFiles_.pop_front();
    return path;
}

std::optional<std::string> ScriptedHost::OpenFileDialog(const FileDialogRequest& request) {
    Log("open dialog", request.title);
    openRequests.push_back(request);
    if (openFiles_.empty()) {
        ADD_FAILURE() << "ScriptedHost: no answer queued for the open dialog \"" << request.title
                      << "\"";
        return std::nullopt;
    }
    auto path = std::move(openFiles_.front());
    openFiles_.pop_front();
    return path;
}

FileSelection ScriptedHost::SelectFiles(std::string_view caption,
                                        const std::string& initialDirectory) {
    Log("select files", caption);
    selectCaptions.emplace_back(caption);
    selectDirectories.push_back(initialDirectory);
    if (selections_.empty()) {
        ADD_FAILURE() << "ScriptedHost: no answer queued for the file selection \"" << caption
                      << "\"";
        return {FileSelection::Kind::Cancelled, initialDirectory, {}};
    }
    FileSelection selection = std::move(selections_.front());
    selections_.pop_front();
    return selection;
}

std::optional<EncryptPassword> ScriptedHost::AskEncryptPassword() {
    Log("encrypt password");
    ++encryptPasswordRequests;
    if (encryptPasswords_.empty()) {
        ADD_FAILURE() << "ScriptedHost: no answer queued for the encryption password dialog";
        return std::nullopt;
    }
    PasswordAnswer queued = std::move(encryptPasswords_.front());
    encryptPasswords_.pop_front();
    if (queued.cancel) {
        return std::nullopt;
    }
    // The case choice is part of the user's answer here, whereas AskDecryptPassword is told it by
    // its caller.
    EncryptPassword result{SecretBytes(queued.password), queued.caseSensitive};
    return result;
}

std::optional<SecretBytes> ScriptedHost::AskDecryptPassword(std::string_view caption,
                                                            bool caseSensitive) {
    Log("decrypt password", caption);
    decryptPasswordRequests.push_back({std::string(caption), caseSensitive});
    if (decryptPasswords_.empty()) {
        ADD_FAILURE() << "ScriptedHost: no answer queued for the decryption password dialog \""
                      << caption << "\"";
        return std::nullopt;
    }
    PasswordAnswer queued = std::move(decryptPasswords_.front());
    decryptPasswords_.pop_front();
    if (queued.cancel) {
        return std::nullopt;
    }
    return SecretBytes(queued.password);
}

std::optional<std::uint32_t> ScriptedHost::AskSplitSize(std::uint32_t highest,
                                                        std::uint32_t value) {
    // With value 100 and highest 5000 the entry reads "split size: 100 of 1..5000".
    Log("split size", std::to_string(value) + " of 1.." + std::to_string(highest));
    splitRequests.push_back({highest, value});
    if (splitSizes_.empty()) {
        ADD_FAILURE() << "ScriptedHost: no answer queued for the split option dialog";
        return std::nullopt;
    }
    const std::optional<std::uint32_t> size = splitSizes_.front();
    splitSizes_.pop_front();
    // nullopt is a cancel and has no range to check. With highest 50, the sizes 1 and 50 pass
    // while 0 and 51 fail the test; the size is returned in either case.
    if (size && (*size < 1 || *size > highest)) {
        ADD_FAILURE() << "ScriptedHost: the queued split size " << *size
                      << " is outside the dialog's range 1.." << highest;
    }
    return size;
}

// ---- progress dialogs

void ScriptedHost::SetGaugeCaption(std::string_view caption) {
    Log("gauge.caption", caption);
    gauge.caption = caption;
}
void ScriptedHost::SetGaugePanel(std::string_view text) {
    Log("gauge.panel", text);
    gauge.panel = text;
    gauge.panels.emplace_back(text);
}
void ScriptedHost::SetGaugeMeter1(std::int64_t percent) {
    // Logged only when Set returns true, and the entry holds the meter's own Text, not the raw
    // percent passed in.
    if (gauge.meter1.Set(percent)) {
        Log("gauge.meter1", gauge.meter1.Text());
    }
}
void ScriptedHost::SetGaugeMeter2(std::int64_t percent) {
    if (gauge.meter2.Set(percent)) {
        Log("gauge.meter2", gauge.meter2.Text());
    }
}
void ScriptedHost::ShowGauge() {
    Log("gauge.show");
    // visible gates the Cancel countdown in ProcessEvents; shows and closes count calls, so a test
    // can tell a second ShowGauge from a gauge that was simply left open.
    gauge.visible = true;
    ++gauge.shows;
}
void ScriptedHost::CloseGauge() {
    Log("gauge.close");
    gauge.visible = false;
    ++gauge.closes;
}
void ScriptedHost::SetSlackCaption(std::string_view caption) {
    Log("slack.caption", caption);
    slack.caption = caption;
}
void ScriptedHost::SetSlackPanel(std::string_view text) {
    Log("slack.panel", text);
    slack.panel = text;
    slack.panels.emplace_back(text);
}
void ScriptedHost::DoShowSlack() {
    Log("slack.show");
    slack.visible = true;
    ++slack.shows;
}
void ScriptedHost::CloseSlack() {
    Log("slack.close");
    slack.visible = false;
    ++slack.closes;
}

// ---- window and events

void ScriptedHost::EnableMainWindow(bool enabled) {
    Log(enabled ? "window.enable" : "window.disable");
    mainWindowEnabled = enabled;
}

void ScriptedHost::SetBusyCursor(bool busy) {
    Log(busy ? "cursor.busy" : "cursor.normal");
    busyCursor = busy;
}

void ScriptedHost::ProcessEvents() {
    ++pumps_;
    // Time moves before the cancels and the test's action run, so both see the new tick. From the
    // initial 1000 with 10 ms per pump, the first pump gives 1010 and the third 1030.
    fakeNow_ += msPerPump;
    if (gaugeCancelIn_ && gauge.visible) {
        if (*gaugeCancelIn_ <= 1) {
            // Disarmed before GaugeCancelled runs, so a nested ProcessEvents call cannot press
            // twice and a press armed from inside the handler is not wiped out afterwards.
            gaugeCancelIn_.reset();
            Log("gauge.cancel");
            GaugeCancelled();
        } else {
            --*gaugeCancelIn_;
        }
    }
    if (slackCancelIn_ && slack.visible) {
        if (*slackCancelIn_ <= 1) {
            slackCancelIn_.reset();
            Log("slack.cancel");
            SlackCancelled();
        } else {
            --*slackCancelIn_;
        }
    }
    // Runs last, so the action sees the effects of a Cancel pressed in this same pump.
    if (onPump_) {
        onPump_(pumps_);
    }
}

std::uint64_t ScriptedHost::TickCount() {
    // Simulated time moves only in ProcessEvents, so a job that waits on TickCount has to pump or
    // it never sees time pass.
    return realClock_ ? Host::TickCount() : fakeNow_;
}

// ---- clipboard

bool ScriptedHost::ClipboardHasText() {
    return clipboardText.has_value();
}
bool ScriptedHost::ClipboardHasNonText() {
    return clipboardNonText;
}
void ScriptedHost::PasteClipboardText(LineStore& store) {
    Log("clipboard.paste");
    store.AssignText(clipboardText.value_or(std::string()));
}
bool ScriptedHost::CopyToClipboard(const LineStore& store, ClipboardText kind) {
    Log(kind == ClipboardText::Decrypted ? "clipboard.copy decrypted" : "clipboard.copy armour");
    // The attempt is already logged at this point; a refusal leaves the earlier text, the non-text
    // flag and the kind unchanged.
    if (clipboardRefuses) {
        return false;
    }
    clipboardText = store.JoinedText();
    clipboardNonText = false;
    clipboardKind = kind;
    return true;
}

// ---- editor page

void ScriptedHost::ReadEditorText(LineStore& into) {
    into.Clear();
    for (const std::string& line : editorText) {
        // A refused line ends the copy and leaves the lines accepted so far in the store; what it
        // held before is already gone through Clear.
        if (!into.Append(line)) {
            break;
        }
    }
}
void ScriptedHost::SetEditorText(const LineStore& text) {
    Log("editor.text");
    editorText = text;
    if (editorText.IsEmpty()) {
        editorText.Append("");
    }
}
void ScriptedHost::SetEditorFileName(std::string_view name) {
    Log("editor.name", name);
    editorFileName = name;
}
void ScriptedHost::SetEditorModified(bool modified) {
    editorModified = modified;
}
bool ScriptedHost::confirmEditorChanges() {
    Log("editor.confirm");
    if (editorConfirmations_.empty()) {
        ADD_FAILURE() << "ScriptedHost: no answer queued for confirmEditorChanges";
        return false;
    }
    const bool goOn = editorConfirmations_.front();
    editorConfirmations_.pop_front();
    return goOn;
}

// ---- pages

void ScriptedHost::refreshListSummary(FileListId list) {
    ++summaryRefreshes;
    // Anything but Encrypt goes to the Wipe label; a third list would need its own branch here and
    // in the log name below.
    std::string& label = list == FileListId::Encrypt ? encryptLabel : wipeLabel;
    label = session().List(list).SummaryText();
    Log(list == FileListId::Encrypt ? "encrypt.summary" : "wipe.summary", label);
}

void ScriptedHost::ClearDecryptList() {
    Log("decrypt.clear");
    decryptLines.clear();
    decryptSelected.clear();
}
void ScriptedHost::AddDecryptLine(std::string_view line) {
    decryptLines.emplace_back(line);
    // A new line starts unselected, and pushing in step with decryptLines keeps an index about the
    // same line in both.
    decryptSelected.push_back(false);
}
std::size_t ScriptedHost::DecryptLineCount() {
    return decryptLines.size();
}
bool ScriptedHost::IsDecryptLineSelected(std::size_t index) {
    // An index past the end reads as not selected instead of failing the test, unlike in
    // SelectDecryptLine.
    return index < decryptSelected.size() && decryptSelected[index];
}
void ScriptedHost::SelectAllDecryptLines() {
    decryptSelected.assign(decryptLines.size(), true);
}
void ScriptedHost::SetDecryptListExtent() {
    ++decryptExtentUpdates;
}
void ScriptedHost::SetDecryptLabel(DecryptLabelId label, std::string_view text) {
    decryptLabels[label] = text;
}
void ScriptedHost::EnableDecryptButton(DecryptButtonId button, bool enabled) {
    decryptButtons[button] = enabled;
}

}  // namespace tarnel
