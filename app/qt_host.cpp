#include "app/qt_host.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QProxyStyle>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVariant>

#include "app/decrypt_page.h"
#include "app/dialog_runner.h"
#include "app/editor_page.h"
#include "app/file_dialog.h"
#include "app/main_window.h"
#include "app/password_dialogs.h"
#include "app/progress_dialogs.h"
#include "app/qt_text.h"
#include "app/split_size_dialog.h"
#include "app/standard_dialogs.h"

namespace tarnel {

namespace {

// Name of the dynamic property in which OverwriteButtons records what a button means and from
// which StandardButtonOf reads it back.
const char* const kStandardButton = "standardButton";

QMessageBox::Icon IconOf(MessageKind kind) {
    switch (kind) {
        case MessageKind::Error:
            return QMessageBox::Critical;
        case MessageKind::Information:
            return QMessageBox::Information;
        case MessageKind::Warning:
            return QMessageBox::Warning;
        case MessageKind::Confirmation:
            return QMessageBox::Question;
    }
    // The switch has no default case, so this answers only for a value outside the four kinds.
    return QMessageBox::NoIcon;
}

QString TitleOf(MessageKind kind) {
    switch (kind) {
        case MessageKind::Error:
            return QStringLiteral("Error");
        case MessageKind::Information:
            return QStringLiteral("Information");
        case MessageKind::Warning:
            return QStringLiteral("Warning");
        case MessageKind::Confirmation:
            return QStringLiteral("Confirm");
    }
    return QString();
}

QMessageBox::StandardButtons ButtonsOf(Buttons buttons) {
    switch (buttons) {
        case Buttons::Ok:
            return QMessageBox::Ok;
        case Buttons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case Buttons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case Buttons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case Buttons::YesNoCancelAll:
            return QMessageBox::NoButton;  // placed in their own order, see OverwriteButtons
    }
    return QMessageBox::Ok;
}

// Translates the clicked button into the host's answer. YesToAll stands for All, and a button
// outside the five cases, NoButton included, counts as closing the box.
Answer AnswerOf(QMessageBox::StandardButton button, Buttons buttons) {
    switch (button) {
        case QMessageBox::Ok:
            return Answer::Ok;
        case QMessageBox::Cancel:
            return Answer::Cancel;
        case QMessageBox::Yes:
            return Answer::Yes;
        case QMessageBox::No:
            return Answer::No;
        case QMessageBox::YesToAll:
            return Answer::All;
        default:
            return ClosedAnswer(buttons);
    }
}

// Keeps the buttons of a box in the order they were added, on every desktop's layout.
class AddedOrderStyle final : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_DialogButtonLayout) {
            return QDialogButtonBox::WinLayout;
        }
        // All other hints pass through to the underlying style, so the buttons keep the desktop's
        // look.
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The overwrite question's buttons read Yes, No, Cancel, All, whatever the desktop's order of
// button roles: all four share one role, kept in the order added. Each carries the standard
// button it stands for.
void OverwriteButtons(QMessageBox& box) {
    const std::pair<QMessageBox::StandardButton, const char*> buttons[] = {
        {QMessageBox::Yes, "&Yes"},
        {QMessageBox::No, "&No"},
        {QMessageBox::Cancel, "Cancel"},
        {QMessageBox::YesToAll, "&All"}};
    for (const auto& [standard, caption] : buttons) {
        QPushButton* button = box.addButton(QString::fromLatin1(caption), QMessageBox::ActionRole);
        // QMessageBox does not know a button added by caption and role as a standard one, so the
        // meaning has to travel with the button itself.
        button->setProperty(kStandardButton, static_cast<int>(standard));
        // Enter answers Yes and Escape answers Cancel. Among four buttons of the same role
        // QMessageBox finds no escape button by itself, and without one it ignores Escape and the
        // window's close control.
        if (standard == QMessageBox::Yes) {
            box.setDefaultButton(button);
        } else if (standard == QMessageBox::Cancel) {
            box.setEscapeButton(button);
        }
    }
    if (auto* row = box.findChild<QDialogButtonBox*>()) {
        auto* style = new AddedOrderStyle;
        // setStyle does not take ownership, so the button row is made the parent and deletes the
        // style along with itself.
        style->setParent(row);
        row->setStyle(style);
    }
}

QMessageBox::StandardButton StandardButtonOf(const QMessageBox& box, QAbstractButton* button) {
    // The property is invalid on buttons that the box created from a standard set; for those
    // QMessageBox can name the button.
    const QVariant standard = button->property(kStandardButton);
    return standard.isValid() ? static_cast<QMessageBox::StandardButton>(standard.toInt())
                              : box.standardButton(button);
}

}  // namespace

// Besides names for text, the list holds X11 selection targets such as TARGETS and TIMESTAMP. They
// describe the exchange, not the content, and without them here a plain text copy could look like
// non-text.
bool IsTextAlias(const QString& format) {
    static const QStringList kAliases = {QStringLiteral("text/plain"),
                                         QStringLiteral("UTF8_STRING"),
                                         QStringLiteral("TEXT"),
                                         QStringLiteral("STRING"),
                                         QStringLiteral("COMPOUND_TEXT"),
                                         QStringLiteral("TARGETS"),
                                         QStringLiteral("MULTIPLE"),
                                         QStringLiteral("TIMESTAMP"),
                                         QStringLiteral("SAVE_TARGETS"),
                                         QStringLiteral("x-kde-passwordManagerHint"),
                                         QStringLiteral("text/x-moz-text-internal")};
    // A parameter after the type is accepted, so "text/plain;charset=utf-8" is an alias while
    // "text/html" is not.
    return kAliases.contains(format) || format.startsWith(QLatin1String("text/plain;"));
}

// Only references are kept, so the form and the runner must outlive the host.
QtHost::QtHost(Session& session, TForm1& form, DialogRunner& dialogs)
    : Host(session), form_(form), dialogs_(dialogs) {}

// At most one dialog's Cancel is run, the gauge being tried first. With no job, or with neither
// window visible, the call does nothing.
void QtHost::CancelRunningJob() {
    if (!session().JobRunning()) {
        return;
    }
    if (form_.gauge->isVisible()) {
        GaugeCancelled();
    } else if (form_.slack->isVisible()) {
        SlackCancelled();
    }
}

Answer QtHost::AskMessageBox(Question question, MessageKind kind, Buttons buttons,
                             std::string_view text) {
    // A box raised from within a modal dialog, such as a refusal in TPasswordDlg, must belong to
    // that dialog to stay in front of it; otherwise the main window is the parent.
    QWidget* parent = QApplication::activeModalWidget();
    QMessageBox box(IconOf(kind), TitleOf(kind), MessageText(text), ButtonsOf(buttons),
                    parent != nullptr ? parent : &form_);
    box.setObjectName(QStringLiteral("MessageBox"));
    // Without this, QMessageBox guesses the format, and text containing tags could be shown as
    // rich text.
    box.setTextFormat(Qt::PlainText);
    if (buttons == Buttons::YesNoCancelAll) {
        // ButtonsOf gave this set no buttons, and QMessageBox adds its own OK to a box that is
        // still empty when shown, so the four must be added before the run.
        OverwriteButtons(box);
    } else {
        SetEscapeButton(box, buttons);
    }
    // Enter alone never starts a wipe.
    if (question == Question::WipeConfirmation) {
        // This needs a button set that contains Cancel, since setDefaultButton ignores a standard
        // button the box lacks.
        box.setDefaultButton(QMessageBox::Cancel);
    }
    dialogs_.Run(box);
    QAbstractButton* clicked = box.clickedButton();
    // A null button means the box ended without a click, and the host's rule for a closed box
    // supplies the answer.
    return clicked == nullptr ? ClosedAnswer(buttons)
                              : AnswerOf(StandardButtonOf(box, clicked), buttons);
}

// Ties Escape and the close control to the button that matches ClosedAnswer, so leaving the box
// that way and having no clicked button give the same reply. The default case serves sets whose
// closed answer is Ok.
void QtHost::SetEscapeButton(QMessageBox& box, Buttons buttons) {
    switch (ClosedAnswer(buttons)) {
        case Answer::Cancel:
            box.setEscapeButton(QMessageBox::Cancel);
            break;
        case Answer::No:
            box.setEscapeButton(QMessageBox::No);
            break;
        default:
            box.setEscapeButton(QMessageBox::Ok);
            break;
    }
}

// Shared body of the save and open requests. Cancelling and accepting without a path both give
// std::nullopt, so a returned string is taken from a non-empty path.
std::optional<std::string> QtHost::FileDialog(const FileDialogRequest& request, bool save) {
    QFileDialog dialog(&form_);
    dialog.setObjectName(save ? QStringLiteral("SaveDialog") : QStringLiteral("OpenDialog"));
    SetUpFileDialog(dialog, save ? FileDialogKind::Save : FileDialogKind::Open, request);
    if (dialogs_.Run(dialog) != QDialog::Accepted) {
        return std::nullopt;
    }
    const QString path = ChosenPath(dialog);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return PathFromQString(path);
}

std::optional<std::string> QtHost::SaveFileDialog(const FileDialogRequest& request) {
    return FileDialog(request, true);
}

std::optional<std::string> QtHost::OpenFileDialog(const FileDialogRequest& request) {
    return FileDialog(request, false);
}

FileSelection QtHost::SelectFiles(std::string_view caption, const std::string& initialDirectory) {
    TFileDialog1& dialog = *form_.FileDialog1;
    dialog.Prepare(ToQString(caption), PathToQString(initialDirectory));
    // The outcome of the run is not looked at here, so a cancelled selection has to show in what
    // Result returns.
    dialogs_.Run(dialog);
    return dialog.Result();
}

std::optional<EncryptPassword> QtHost::AskEncryptPassword() {
    TPasswordDlg& dialog = *form_.PasswordDlg;
    if (dialogs_.Run(dialog) != QDialog::Accepted) {
        // Called for its side effect: it empties result_, so no password from this run can be
        // handed out by a later one.
        dialog.TakeResult();
        return std::nullopt;
    }
    return dialog.TakeResult();
}

std::optional<SecretBytes> QtHost::AskDecryptPassword(std::string_view caption,
                                                      bool caseSensitive) {
    TPassword2& dialog = *form_.Password2;
    dialog.Prepare(ScreenText(caption), caseSensitive);
    const bool accepted = dialogs_.Run(dialog) == QDialog::Accepted;
    // Taken before the outcome is checked, because TakePassword also overwrites the edit. After
    // Cancel the typed text must leave the dialog too, and the local SecretBytes is then dropped.
    SecretBytes password = dialog.TakePassword();
    if (!accepted) {
        return std::nullopt;
    }
    return password;
}

std::optional<std::uint32_t> QtHost::AskSplitSize(std::uint32_t highest, std::uint32_t value) {
    TSplitSize& dialog = *form_.SplitSize;
    // The dialog lives on in the form between calls, so both numbers are handed over again before
    // each run.
    dialog.Prepare(highest, value);
    if (dialogs_.Run(dialog) != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.LinesPerFile();
}

void QtHost::SetGaugeCaption(std::string_view caption) {
    form_.gauge->setWindowTitle(ScreenText(caption));
}
void QtHost::SetGaugePanel(std::string_view text) {
    form_.gauge->SetPanel(ScreenText(text));
}
void QtHost::SetGaugeMeter1(std::int64_t percent) {
    form_.gauge->SetMeter1(percent);
}
void QtHost::SetGaugeMeter2(std::int64_t percent) {
    form_.gauge->SetMeter2(percent);
}
// Unlike dialogs_.Run, show returns at once and the job carries on.
void QtHost::ShowGauge() {
    form_.gauge->show();
}
void QtHost::CloseGauge() {
    // This must be hide: close would reach ProgressDialog::closeEvent, which refuses it and
    // reports a Cancel.
    form_.gauge->hide();
}

void QtHost::SetSlackCaption(std::string_view caption) {
    form_.slack->setWindowTitle(ScreenText(caption));
}
void QtHost::SetSlackPanel(std::string_view text) {
    form_.slack->SetPanel(ScreenText(text));
}
void QtHost::DoShowSlack() {
    form_.slack->show();
}
void QtHost::CloseSlack() {
    // Hidden, not closed, for the same reason as the gauge.
    form_.slack->hide();
}

// The window itself stays enabled, so its close control still works during a job and can lead to
// CancelRunningJob.
void QtHost::EnableMainWindow(bool enabled) {
    form_.TabbedNotebook1->setEnabled(enabled);
}

// Qt keeps override cursors on a stack, so each call with true needs its own call with false. Two
// with true and one with false leave the wait cursor showing.
void QtHost::SetBusyCursor(bool busy) {
    if (busy) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QGuiApplication::restoreOverrideCursor();
    }
}

// User input is included, so handlers run inside this call. A click on Cancel is reported before
// it returns, and the calling job must expect its state to have changed.
void QtHost::ProcessEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool QtHost::ClipboardHasText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data != nullptr && data->hasText();
}

// A missing clipboard content gives false. A copy that offers both text/plain and text/html gives
// true here and in ClipboardHasText, so the two do not exclude each other.
bool QtHost::ClipboardHasNonText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr) {
        return false;
    }
    const QStringList formats = data->formats();
    return std::any_of(formats.begin(), formats.end(),
                       [](const QString& format) { return !IsTextAlias(format); });
}

void QtHost::PasteClipboardText(LineStore& store) {
    // Cleared first, so a clipboard without text leaves an empty store and not the earlier lines.
    store.Clear();
    if (ClipboardHasText()) {
        store.AssignText(ToUtf8(QGuiApplication::clipboard()->text()));
    }
}

bool QtHost::CopyToClipboard(const LineStore& store, ClipboardText kind) {
    auto* data = new QMimeData;
    QStringList lines;
    for (const std::string& line : store) {
        lines.append(ToQString(line));
    }
    // The separator goes between lines only: "a" and "b" become "a\nb", with no newline at the
    // end.
    const QString text = lines.join(QLatin1Char('\n'));
    data->setText(text);
    if (kind == ClipboardText::Decrypted) {
        // Clipboard managers that honour this hint keep the text out of their history.
        data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    }
    QClipboard& clipboard = *QGuiApplication::clipboard();
    // The clipboard takes ownership of data, so it must not be deleted or used afterwards.
    clipboard.setMimeData(data);
    // setMimeData reports no failure, so the text is read back and compared to learn whether the
    // clipboard took it.
    return clipboard.text() == text;
}

void QtHost::ReadEditorText(LineStore& into) {
    form_.editorPage->ReadText(into);
}
void QtHost::SetEditorText(const LineStore& text) {
    form_.editorPage->SetText(text);
}
void QtHost::SetEditorFileName(std::string_view name) {
    form_.editorPage->SetFileName(PathToQString(name));
}
void QtHost::SetEditorModified(bool modified) {
    form_.editorPage->SetModified(modified);
}
bool QtHost::confirmEditorChanges() {
    return form_.editorPage->confirmEditorChanges();
}

void QtHost::refreshListSummary(FileListId list) {
    form_.refreshListSummary(list);
}

void QtHost::ClearDecryptList() {
    // This also deletes the items, so item pointers obtained earlier become invalid.
    form_.decryptPage->DecryptListBox->clear();
}

void QtHost::AddDecryptLine(std::string_view line) {
    form_.decryptPage->DecryptListBox->addItem(ScreenText(line));
}

std::size_t QtHost::DecryptLineCount() {
    return static_cast<std::size_t>(form_.decryptPage->DecryptListBox->count());
}

bool QtHost::IsDecryptLineSelected(std::size_t index) {
    const QListWidgetItem* item = form_.decryptPage->DecryptListBox->item(static_cast<int>(index));
    // An index outside the list gives a null item and counts as not selected.
    return item != nullptr && item->isSelected();
}

void QtHost::SelectAllDecryptLines() {
    QListWidget& list = *form_.decryptPage->DecryptListBox;
    // Holds back the list's own signals until the function returns, so slots connected to its
    // selection change do not run.
    const QSignalBlocker blocker(list);
    list.selectAll();
    list.viewport()->update();
}

void QtHost::SetDecryptListExtent() {
    // The list view sizes its horizontal scroll range to its widest line by itself; a fresh
    // layout makes it take the new lines into account at once.
    form_.decryptPage->DecryptListBox->doItemsLayout();
}

void QtHost::SetDecryptLabel(DecryptLabelId label, std::string_view text) {
    DecryptPage& page = *form_.decryptPage;
    // A starting value keeps the pointer valid for an id outside the four cases.
    QLabel* target = page.DecryptLabel;
    switch (label) {
        case DecryptLabelId::DecryptLabel:
            target = page.DecryptLabel;
            break;
        case DecryptLabelId::DecryptLabelA:
            target = page.DecryptLabelA;
            break;
        case DecryptLabelId::DecryptLabelB:
            target = page.DecryptLabelB;
            break;
        case DecryptLabelId::DecryptLabelC:
            target = page.DecryptLabelC;
            break;
    }
    target->setText(ScreenText(text));
}

// An id outside the three cases changes no button.
void QtHost::EnableDecryptButton(DecryptButtonId button, bool enabled) {
    DecryptPage& page = *form_.decryptPage;
    switch (button) {
        case DecryptButtonId::DecryptSelectBtn:
            page.DecryptSelectBtn->setEnabled(enabled);
            break;
        case DecryptButtonId::DecryptDecryptBtn:
            page.DecryptDecryptBtn->setEnabled(enabled);
            break;
        case DecryptButtonId::DecryptCloseBtn:
            page.DecryptCloseBtn->setEnabled(enabled);
            break;
    }
}

}  // namespace tarnel
