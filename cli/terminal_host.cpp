#include "cli/terminal_host.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>

#include "cli/signals.h"
#include "cli/terminal_text.h"
#include "crypto/digest.h"
#include "host/question.h"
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
    : QuietHost(session),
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
    // Escaped on any output: a log or a pipe ends up on a terminal too.
    WriteAll(fd, TerminalSafe(MessageLines(text) + "\n"));
}

void TerminalHost::PrintInformation(std::string_view text) {
    if (style_.quiet) {
        return;
    }
    Print(outputCarriesData_ || style_.summariesToError ? streams_.error : streams_.output, text);
}

void TerminalHost::PrintError(std::string_view text) {
    ++errors_;
    Print(streams_.error, style_.prefixed ? "tarnel: " + std::string(text) : std::string(text));
}

void TerminalHost::PrintData(std::string_view text) {
    Print(streams_.output, text);
}

void TerminalHost::ForgetLastError() {
    if (errors_ > 0) {
        --errors_;
    }
    lastError_.clear();
}

// ---- message boxes

Answer TerminalHost::AskMessageBox(Question question, MessageKind kind, Buttons buttons,
                                   std::string_view text) {
    const Answer answer = Answered(question, kind, buttons, text);
    if (IsOverwriteQuestion(question) && answer == Answer::No) {
        ++kept_;
    }
    return answer;
}

Answer TerminalHost::Answered(Question question, MessageKind kind, Buttons buttons,
                              std::string_view text) {
    const bool problem = kind == MessageKind::Error || kind == MessageKind::Warning;
    if (kind == MessageKind::Error) {
        ++errors_;
        lastError_ = std::string(text);
    } else if (kind == MessageKind::Warning) {
        ++warnings_;
    }
    if (problem && (text.starts_with("CRC-32 failure for ") ||
                    text.starts_with("Unknown compression method for "))) {
        ++damaged_;
    }
    if (problem && !gaugePanel_.empty() &&
        (problemEntries_.empty() || problemEntries_.back() != gaugePanel_)) {
        problemEntries_.push_back(gaugePanel_);
    }
    if (buttons == Buttons::Ok) {
        if (problem) {
            std::string shown(text);
            // Only a failure to open, create or read a file is what the detail explains.
            if (kind == MessageKind::Error && !errorDetail_.empty() && text.starts_with("Error ")) {
                shown += ": " + std::exchange(errorDetail_, std::string());
            }
            Print(streams_.error, style_.prefixed ? "tarnel: " + shown : shown);
        } else {
            PrintInformation(text);
        }
        return Answer::Ok;
    }
    switch (question) {
        case Question::HeadersEncrypted:
            // The command line named the archive to be read.
            return Answer::Ok;
        case Question::OverwriteFile:
        case Question::OverwriteFileOrAll:
            switch (answers_.overwrite) {
                case OverwriteMode::No:
                    return Answer::No;
                case OverwriteMode::Yes:
                    return Answer::Yes;
                case OverwriteMode::All:
                    // Version 1.0 archives ask without All.
                    return question == Question::OverwriteFileOrAll ? Answer::All : Answer::Yes;
                case OverwriteMode::Ask:
                    break;
            }
            break;
        case Question::ReplaceSplitFiles:
        case Question::ReplaceOutputFiles:
            if (answers_.approveYesNo) {
                return Answer::Yes;
            }
            break;
        case Question::SplitOffer:
            if (answers_.declineYesNo) {
                return Answer::No;
            }
            break;
        default:
            break;
    }
    if (terminal_.available()) {
        return AskOnTerminal(buttons, text);
    }
    if (answers_.confirm && question == Question::WipeConfirmation) {
        Print(streams_.error, std::string(text) + " OK");
        return Answer::Ok;
    }
    const Answer answer = SafeAnswer(buttons);
    if (IsOverwriteQuestion(question) || kind == MessageKind::Error) {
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

bool TerminalHost::NeedPassword() {
    if (!answers_.passwordFile.empty() || answers_.passwordFd >= 0 || terminal_.available()) {
        return true;
    }
    SetUsageError(
        "a password is needed: give -p FILE or --password-fd N, or run tarnel on a terminal");
    return false;
}

bool TerminalHost::PasswordGiven() const noexcept {
    return !answers_.passwordFile.empty() || answers_.passwordFd >= 0;
}

std::optional<SecretBytes> TerminalHost::ReadPasswordFile() {
    passwordTyped_ = false;
    if (answers_.passwordFd >= 0) {
        return ReadPasswordLine(answers_.passwordFd,
                                "descriptor " + std::to_string(answers_.passwordFd));
    }
    const std::string& path = answers_.passwordFile;
    if (path == "-") {
        return ReadPasswordLine(streams_.input, "standard input");
    }
    FileHandle file;
    if (const int error = file.OpenRead(path.c_str()); error != 0) {
        PrintError("Error opening " + path + ": " + std::strerror(error));
        return std::nullopt;
    }
    return ReadPasswordLine(file.fd(), path);
}

// The first line of fd, read a byte at a time so that a descriptor shared with other data (a
// pipe, standard input) gives up nothing after the line.
std::optional<SecretBytes> TerminalHost::ReadPasswordLine(int fd, const std::string& from) {
    SecretBytes line;
    std::uint8_t byte = 0;
    while (line.size() < kPasswordFileLimit) {
        const ssize_t got = ::read(fd, &byte, 1);
        if (got < 0 && errno == EINTR && !CancelRequested()) {
            continue;
        }
        if (got < 0) {
            const int error = errno;
            byte = 0;
            PrintError("Error reading the password from " + from + ": " + std::strerror(error));
            return std::nullopt;
        }
        if (got == 0 || byte == '\n') {
            break;
        }
        line.Append(&byte, 1);
    }
    byte = 0;
    SecureZero(&byte, sizeof byte);
    if (!line.empty() && line.data()[line.size() - 1] == '\r') {
        SecretBytes trimmed(line.data(), line.size() - 1);
        line = std::move(trimmed);
    }
    return line;
}

std::optional<EncryptPassword> TerminalHost::AskEncryptPassword() {
    const PasswordOptions& options = answers_.passwordOptions;
    if (PasswordGiven()) {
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
    if (PasswordGiven()) {
        return ReadPasswordFile();
    }
    if (!NeedPassword()) {
        return std::nullopt;
    }
    passwordTyped_ = true;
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
    gaugePanel_ = std::string(text);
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
    gaugePanel_.clear();
    gauge_.Close();
}

// `Tslack` shows nothing; Ctrl-C while it is shown is its Cancel.
void TerminalHost::CloseSlack() {
    slackShown_ = false;
}
void TerminalHost::DoShowSlack() {
    slackShown_ = true;
}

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

// ---- the Decrypt page

void TerminalHost::ClearDecryptList() {
    decryptLines_.clear();
    decryptSelected_.clear();
}

void TerminalHost::AddDecryptLine(std::string_view line) {
    decryptLines_.emplace_back(line);
    decryptSelected_.push_back(false);
    // Open reads on to the last entry header unless `abortFlag` stops it.
    if (TakeCancelRequest()) {
        cancelled_ = true;
        session().abortFlag = true;
    }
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

void TerminalHost::SetDecryptLabel(DecryptLabelId label, std::string_view text) {
    decryptLabels_[static_cast<int>(label)] = std::string(text);
}

const std::string& TerminalHost::decryptLabel(DecryptLabelId label) const {
    return decryptLabels_[static_cast<int>(label)];
}

}  // namespace tarnel::cli
