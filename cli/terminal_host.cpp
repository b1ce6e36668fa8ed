#include "cli/terminal_host.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include "cli/signals.h"
#include "cli/terminal_text.h"
#include "crypto/digest.h"
#include "platform/file.h"

namespace tarnel::cli {

namespace {

// More than any password a dialog takes (50 bytes to encrypt, 250 to decrypt).
constexpr std::size_t kPasswordFileLimit = 1024;

struct Choice {
    Answer answer;
    char key;
    const char* label;
};

std::vector<Choice> ChoicesOf(Buttons buttons) {
    switch (buttons) {
        case Buttons::Ok:
            return {{Answer::Ok, 'o', "(o)k"}};
        case Buttons::OkCancel:
            return {{Answer::Ok, 'o', "(o)k"}, {Answer::Cancel, 'c', "(c)ancel"}};
        case Buttons::YesNo:
            return {{Answer::Yes, 'y', "(y)es"}, {Answer::No, 'n', "(n)o"}};
        case Buttons::YesNoCancel:
            return {{Answer::Yes, 'y', "(y)es"},
                    {Answer::No, 'n', "(n)o"},
                    {Answer::Cancel, 'c', "(c)ancel"}};
        case Buttons::YesNoCancelAll:
            return {{Answer::Yes, 'y', "(y)es"},
                    {Answer::No, 'n', "(n)o"},
                    {Answer::Cancel, 'c', "(c)ancel"},
                    {Answer::All, 'a', "(a)ll"}};
    }
    return {{Answer::Ok, 'o', "(o)k"}};
}

bool Offers(Buttons buttons, Answer answer) {
    for (const Choice& choice : ChoicesOf(buttons)) {
        if (choice.answer == answer) {
            return true;
        }
    }
    return false;
}

// Without a terminal: the answer that changes least.
Answer SafeAnswer(Buttons buttons) {
    if (Offers(buttons, Answer::No)) {
        return Answer::No;
    }
    if (Offers(buttons, Answer::Cancel)) {
        return Answer::Cancel;
    }
    return Answer::Ok;
}

// The user broke off the question (Ctrl-C, end of input): as closing the box.
Answer ClosedAnswer(Buttons buttons) {
    if (Offers(buttons, Answer::Cancel)) {
        return Answer::Cancel;
    }
    if (Offers(buttons, Answer::No)) {
        return Answer::No;
    }
    return Answer::Ok;
}

const char* AnswerWord(Answer answer) {
    switch (answer) {
        case Answer::Ok:
            return "OK";
        case Answer::Cancel:
            return "Cancel";
        case Answer::Yes:
            return "Yes";
        case Answer::No:
            return "No";
        case Answer::All:
            return "All";
    }
    return "";
}

}  // namespace

TerminalHost::TerminalHost(Session& session, const Streams& streams, Terminal terminal,
                           DialogAnswers answers, bool progress)
    : Host(session),
      streams_(streams),
      terminal_(terminal),
      answers_(std::move(answers)),
      gauge_(streams.error, progress) {}

void TerminalHost::SetUsageError(std::string text) {
    if (usageError_.empty()) {
        usageError_ = std::move(text);
    }
}

void TerminalHost::Print(int fd, std::string_view text) {
    gauge_.Clear();
    std::string lines = MessageLines(text) + "\n";
    if (::isatty(fd) != 0) {
        lines = TerminalSafe(lines);
    }
    WriteAll(fd, lines);
}

void TerminalHost::PrintInformation(std::string_view text) {
    Print(outputCarriesData_ ? streams_.error : streams_.output, text);
}

// ---- message boxes

Answer TerminalHost::MessageBox(MessageKind kind, Buttons buttons, std::string_view text) {
    if (kind == MessageKind::Error) {
        ++errors_;
    } else if (kind == MessageKind::Warning) {
        ++warnings_;
    }
    if (buttons == Buttons::Ok) {
        if (kind == MessageKind::Error || kind == MessageKind::Warning) {
            Print(streams_.error, text);
        } else {
            PrintInformation(text);
        }
        return Answer::Ok;
    }
    if (kind == MessageKind::Information && buttons == Buttons::OkCancel) {
        // "... headers are encrypted, select OK to decrypt.": the command line named the
        // archive to be read.
        return Answer::Ok;
    }
    // The overwrite question; version 1.0 archives ask it without All.
    const bool overwriteQuestion =
        buttons == Buttons::YesNoCancelAll || buttons == Buttons::YesNoCancel;
    if (overwriteQuestion) {
        switch (answers_.overwrite) {
            case OverwriteMode::No:
                return Answer::No;
            case OverwriteMode::Yes:
                return Answer::Yes;
            case OverwriteMode::All:
                return buttons == Buttons::YesNoCancelAll ? Answer::All : Answer::Yes;
            case OverwriteMode::Ask:
                break;
        }
    }
    if (terminal_.available()) {
        return AskOnTerminal(buttons, text);
    }
    if (answers_.confirm && buttons == Buttons::OkCancel) {
        Print(streams_.error, std::string(text) + " OK");
        return Answer::Ok;
    }
    const Answer answer = SafeAnswer(buttons);
    if (overwriteQuestion || kind == MessageKind::Error) {
        // Say which files were left alone, and which error (a version 1.0 checksum failure)
        // ended the job.
        Print(streams_.error, std::string(text) + " " + AnswerWord(answer));
    }
    return answer;
}

Answer TerminalHost::AskOnTerminal(Buttons buttons, std::string_view text) {
    gauge_.Clear();
    const std::vector<Choice> choices = ChoicesOf(buttons);
    std::string prompt = TerminalSafe(MessageLines(text)) + " ";
    for (std::size_t i = 0; i < choices.size(); ++i) {
        prompt += (i == 0 ? "" : ", ") + std::string(choices[i].label);
    }
    prompt += ": ";
    for (;;) {
        const std::optional<std::string> line = terminal_.ReadLine(prompt);
        if (!line) {
            cancelled_ = true;
            return ClosedAnswer(buttons);
        }
        std::string_view typed = *line;
        while (!typed.empty() && typed.front() == ' ') {
            typed.remove_prefix(1);
        }
        if (typed.empty()) {
            continue;
        }
        const char key =
            static_cast<char>(typed[0] >= 'A' && typed[0] <= 'Z' ? typed[0] + 32 : typed[0]);
        for (const Choice& choice : choices) {
            if (choice.key == key) {
                return choice.answer;
            }
        }
    }
}

// ---- dialogs

std::optional<std::string> TerminalHost::SaveFileDialog(const FileDialogRequest&) {
    if (answers_.saveTarget.empty()) {
        return std::nullopt;
    }
    return answers_.saveTarget;
}

std::optional<std::string> TerminalHost::OpenFileDialog(const FileDialogRequest&) {
    // The archive always comes from the command line.
    return std::nullopt;
}

FileSelection TerminalHost::SelectFiles(std::string_view, const std::string&) {
    return {};
}

bool TerminalHost::NeedPassword() {
    if (!answers_.passwordFile.empty() || terminal_.available()) {
        return true;
    }
    SetUsageError("a password is needed: give -p PWFILE, or run tarnel on a terminal");
    return false;
}

std::optional<SecretBytes> TerminalHost::ReadPasswordFile() {
    const std::string& path = answers_.passwordFile;
    FileHandle file;
    if (file.OpenRead(path.c_str()) != 0) {
        ShowError("Error opening " + path);
        return std::nullopt;
    }
    SecretBytes line;
    std::uint8_t buffer[256];
    bool ended = false;
    while (!ended && line.size() < kPasswordFileLimit) {
        const IoResult got = file.ReadSome(buffer, sizeof buffer);
        if (got.error != 0) {
            SecureZero(buffer, sizeof buffer);
            ShowError("Error reading " + path);
            return std::nullopt;
        }
        if (got.count == 0) {
            break;
        }
        std::size_t take = got.count;
        if (const void* feed = std::memchr(buffer, '\n', got.count); feed != nullptr) {
            take = static_cast<std::size_t>(static_cast<const std::uint8_t*>(feed) - buffer);
            ended = true;
        }
        line.Append(buffer, std::min(take, kPasswordFileLimit - line.size()));
    }
    SecureZero(buffer, sizeof buffer);
    if (!line.empty() && line.data()[line.size() - 1] == '\r') {
        SecretBytes trimmed(line.data(), line.size() - 1);
        line = std::move(trimmed);
    }
    return line;
}

std::optional<EncryptPassword> TerminalHost::AskEncryptPassword() {
    const PasswordOptions& options = answers_.passwordOptions;
    if (!answers_.passwordFile.empty()) {
        std::optional<SecretBytes> password = ReadPasswordFile();
        if (!password) {
            return std::nullopt;
        }
        PasswordCheck check = CheckEncryptPassword(password->view(), password->view(), options);
        if (check.verdict != PasswordVerdict::Accepted) {
            ShowError(PasswordVerdictText(check.verdict));
            return std::nullopt;
        }
        return std::move(check.accepted);
    }
    if (!NeedPassword()) {
        return std::nullopt;
    }
    gauge_.Clear();
    terminal_.Write(options.caseSensitive ? "Encryption Password\n"
                                          : "Encryption Password (not case sensitive)\n");
    for (;;) {
        std::optional<SecretBytes> password = terminal_.ReadSecretLine("Enter password: ");
        if (!password) {
            cancelled_ = true;
            return std::nullopt;
        }
        std::optional<SecretBytes> confirm = terminal_.ReadSecretLine("Enter again to confirm: ");
        if (!confirm) {
            cancelled_ = true;
            return std::nullopt;
        }
        PasswordCheck check = CheckEncryptPassword(password->view(), confirm->view(), options);
        if (check.verdict == PasswordVerdict::Accepted) {
            return std::move(check.accepted);
        }
        // The dialog stays open with its message; here the question is asked again.
        terminal_.Write(MessageLines(PasswordVerdictText(check.verdict)) + "\n");
    }
}

std::optional<SecretBytes> TerminalHost::AskDecryptPassword(std::string_view caption,
                                                            bool caseSensitive) {
    if (!answers_.passwordFile.empty()) {
        return ReadPasswordFile();
    }
    if (!NeedPassword()) {
        return std::nullopt;
    }
    gauge_.Clear();
    terminal_.Write(TerminalSafe(caption) + ": " +
                    (caseSensitive ? "Case sensitivity is ON" : "Case sensitivity is OFF") + "\n");
    std::optional<SecretBytes> password = terminal_.ReadSecretLine("Enter password: ");
    if (!password) {
        cancelled_ = true;
    }
    return password;
}

std::optional<std::uint32_t> TerminalHost::AskSplitSize(std::uint32_t highest,
                                                        std::uint32_t value) {
    if (answers_.linesPerFile && !splitAnswered_) {
        splitAnswered_ = true;
        return answers_.linesPerFile;
    }
    if (!terminal_.available()) {
        if (splitAnswered_) {
            SetUsageError("-l " + std::to_string(*answers_.linesPerFile) +
                          " would need more than 99 split files; give more lines per file");
        }
        return std::nullopt;
    }
    gauge_.Clear();
    const std::string prompt =
        "Lines per file (1 to " + std::to_string(highest) + ") [" + std::to_string(value) + "]: ";
    const std::optional<std::string> line = terminal_.ReadLine(prompt);
    if (!line) {
        cancelled_ = true;
        return std::nullopt;
    }
    if (line->empty()) {
        return value;
    }
    std::uint32_t typed = 0;
    const char* end = line->data() + std::min<std::size_t>(line->size(), 6);
    const auto [stop, error] = std::from_chars(line->data(), end, typed);
    // The spin edit's rule: text that is not a number is its lowest value.
    if (error != std::errc() || stop != line->data() + line->size() || typed < 1) {
        return 1;
    }
    return typed;
}

// ---- `Tgauge`

void TerminalHost::SetGaugeCaption(std::string_view caption) {
    gauge_.SetCaption(caption);
}
void TerminalHost::SetGaugePanel(std::string_view text) {
    gauge_.SetPanel(text);
}
void TerminalHost::SetGaugeMeter1(std::int64_t percent) {
    gauge_.SetMeter1(percent);
}
void TerminalHost::SetGaugeMeter2(std::int64_t percent) {
    gauge_.SetMeter2(percent);
}
void TerminalHost::ShowGauge() {
    gauge_.Show();
}
void TerminalHost::CloseGauge() {
    gauge_.Close();
}

// `Tslack` shows nothing; Ctrl-C while it is shown is its Cancel.
void TerminalHost::SetSlackCaption(std::string_view) {}
void TerminalHost::SetSlackPanel(std::string_view) {}
void TerminalHost::CloseSlack() {
    slackShown_ = false;
}
void TerminalHost::DoShowSlack() {
    slackShown_ = true;
}

void TerminalHost::EnableMainWindow(bool) {}
void TerminalHost::SetBusyCursor(bool) {}

void TerminalHost::ProcessEvents() {
    gauge_.Refresh();
    if (!TakeCancelRequest()) {
        return;
    }
    cancelled_ = true;
    if (gauge_.visible()) {
        GaugeCancelled();
    } else if (slackShown_) {
        SlackCancelled();
    } else {
        session().abortFlag = true;
    }
}

void TerminalHost::waitPumping(std::uint32_t) {
    ProcessEvents();
}

// ---- clipboard: none

bool TerminalHost::ClipboardHasText() {
    return false;
}
bool TerminalHost::ClipboardHasNonText() {
    return false;
}
void TerminalHost::PasteClipboardText(LineStore& store) {
    store.Clear();
}
bool TerminalHost::CopyToClipboard(const LineStore&, ClipboardText) {
    return false;
}

// ---- the editor page: standard input and standard output

void TerminalHost::ReadEditorText(LineStore& into) {
    into.Clear();
    if (::isatty(streams_.input) != 0) {
        terminal_.Write("Type the text; end it with Ctrl-D at the start of a line.\n");
    }
    std::string text;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(streams_.input, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                if (CancelRequested()) {
                    break;
                }
                continue;
            }
            ShowError(std::string("Error reading standard input: ") + std::strerror(errno));
            text.clear();
            break;
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (TakeCancelRequest()) {
        cancelled_ = true;
        session().abortFlag = true;
        text.clear();
    }
    into.AssignText(text);
    SecureZero(text.data(), text.size());
}

void TerminalHost::SetEditorText(const LineStore& text) {
    std::string chunk;
    bool ok = true;
    for (const std::string& line : text) {
        chunk += line;
        chunk += '\n';
        if (chunk.size() >= 64 * 1024) {
            ok = ok && WriteAll(streams_.output, chunk);
            chunk.clear();
        }
    }
    ok = ok && WriteAll(streams_.output, chunk);
    if (!ok) {
        // A job error: the job stops and shows no success after it.
        ReportJobError(std::string("Error writing to standard output: ") + std::strerror(errno));
    }
}

void TerminalHost::SetEditorFileName(std::string_view) {}
void TerminalHost::SetEditorModified(bool) {}

bool TerminalHost::confirmEditorChanges() {
    // Standard output holds no unsaved text.
    return true;
}

void TerminalHost::refreshListSummary(FileListId) {}

// ---- the Decrypt page

void TerminalHost::ClearDecryptList() {
    decryptLines_.clear();
    decryptSelected_.clear();
}

void TerminalHost::AddDecryptLine(std::string_view line) {
    decryptLines_.emplace_back(line);
    decryptSelected_.push_back(false);
}

std::size_t TerminalHost::DecryptLineCount() {
    return decryptLines_.size();
}

bool TerminalHost::IsDecryptLineSelected(std::size_t index) {
    return index < decryptSelected_.size() && decryptSelected_[index];
}

void TerminalHost::SelectDecryptLine(std::size_t index, bool selected) {
    if (index < decryptSelected_.size()) {
        decryptSelected_[index] = selected;
    }
}

void TerminalHost::SelectAllDecryptLines() {
    decryptSelected_.assign(decryptLines_.size(), true);
}

void TerminalHost::SetDecryptListExtent() {}

void TerminalHost::SetDecryptLabel(DecryptLabelId label, std::string_view text) {
    decryptLabels_[static_cast<int>(label)] = std::string(text);
}

const std::string& TerminalHost::decryptLabel(DecryptLabelId label) const {
    return decryptLabels_[static_cast<int>(label)];
}

void TerminalHost::EnableDecryptButton(DecryptButtonId, bool) {}

}  // namespace tarnel::cli
