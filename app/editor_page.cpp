#include "app/editor_page.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QSaveFile>
#include <QScreen>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/button_pictures.h"
#include "app/dialog_runner.h"
#include "app/page_controls.h"
#include "app/qt_text.h"
#include "app/standard_dialogs.h"
#include "app/text_printer.h"
#include "host/session.h"

namespace tarnel {

namespace {

const char* const kEditorFilter =
    "All files (*.*)|*.*|Text files (*.txt)|*.txt|Tarnel files (*.trn)|*.trn";

QLabel* StatusPanel(const QString& name, int width, QWidget* parent) {
    QLabel* panel = NamedLabel(name, QString(), parent);
    panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    if (width > 0) {
        panel->setFixedWidth(width);
    }
    return panel;
}

QString DirectoryOf(const QString& path) {
    return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}

}  // namespace

TextEditor::TextEditor(QWidget* parent) : QPlainTextEdit(parent) {}

void TextEditor::keyPressEvent(QKeyEvent* event) {
    if (onKeyDown && onKeyDown(*event)) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TextEditor::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        event->accept();
        if (onRightPress) {
            onRightPress(event->globalPosition().toPoint());
        }
        return;
    }
    QPlainTextEdit::mousePressEvent(event);
}

void TextEditor::mouseReleaseEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseReleaseEvent(event);
    if (onMouseUp) {
        onMouseUp();
    }
}

int EditorPointSize(int screenWidth) {
    return screenWidth <= 640 ? 9 : 10;
}

EditorPage::EditorPage(Host& host, DialogRunner& dialogs, TextPrinter& printer,
                       std::function<void()> showHelp, QWidget* parent)
    : QWidget(parent),
      host_(host),
      dialogs_(dialogs),
      printer_(printer),
      showHelp_(std::move(showHelp)) {
    setObjectName(QStringLiteral("EditorPage"));

    auto* EditorPanel1 = new QFrame(this);
    EditorPanel1->setObjectName(QStringLiteral("EditorPanel1"));
    EditorPanel1->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    QToolButton* EditorNewSB = ToolBarButton(
        QStringLiteral("EditorNewSB"), QStringLiteral("Clear editor"), Picture::New, EditorPanel1);
    QToolButton* EditorOpenSB = ToolBarButton(
        QStringLiteral("EditorOpenSB"), QStringLiteral("Open a file"), Picture::Open, EditorPanel1);
    QToolButton* EditorSaveSB = ToolBarButton(
        QStringLiteral("EditorSaveSB"), QStringLiteral("Save file"), Picture::Save, EditorPanel1);
    QToolButton* EditorSetupSB =
        ToolBarButton(QStringLiteral("EditorSetupSB"), QStringLiteral("Setup printer"),
                      Picture::PrinterSetup, EditorPanel1);
    QToolButton* EditorPrintSB =
        ToolBarButton(QStringLiteral("EditorPrintSB"), QStringLiteral("Print file"), Picture::Print,
                      EditorPanel1);
    EditorCutSB =
        ToolBarButton(QStringLiteral("EditorCutSB"), QStringLiteral("Cut text on to clipboard"),
                      Picture::Cut, EditorPanel1);
    EditorCopySB =
        ToolBarButton(QStringLiteral("EditorCopySB"), QStringLiteral("Copy text on to clipboard"),
                      Picture::Copy, EditorPanel1);
    EditorPasteSB =
        ToolBarButton(QStringLiteral("EditorPasteSB"), QStringLiteral("Paste text from clipboard"),
                      Picture::Paste, EditorPanel1);
    EditorDeleteSB = ToolBarButton(QStringLiteral("EditorDeleteSB"), QStringLiteral("Delete text"),
                                   Picture::Delete, EditorPanel1);
    QToolButton* EditorSelectAllSB =
        ToolBarButton(QStringLiteral("EditorSelectAllSB"), QStringLiteral("Select all text"),
                      Picture::SelectAll, EditorPanel1);
    QToolButton* EditorHelpSB =
        ToolBarButton(QStringLiteral("EditorHelpSB"), QStringLiteral("Display help file"),
                      Picture::Help, EditorPanel1);
    QLabel* Label1 = NamedLabel(QStringLiteral("Label1"), QStringLiteral("F10=menu"), EditorPanel1);

    auto* toolBar = new QHBoxLayout(EditorPanel1);
    toolBar->setContentsMargins(4, 2, 8, 2);
    toolBar->setSpacing(2);
    for (QToolButton* button : {EditorNewSB, EditorOpenSB, EditorSaveSB}) {
        toolBar->addWidget(button);
    }
    toolBar->addSpacing(8);
    toolBar->addWidget(EditorSetupSB);
    toolBar->addWidget(EditorPrintSB);
    toolBar->addSpacing(8);
    for (QToolButton* button :
         {EditorCutSB, EditorCopySB, EditorPasteSB, EditorDeleteSB, EditorSelectAllSB}) {
        toolBar->addWidget(button);
    }
    toolBar->addSpacing(8);
    toolBar->addWidget(EditorHelpSB);
    toolBar->addStretch();
    toolBar->addWidget(Label1);

    Editor1 = new TextEditor(this);
    Editor1->setObjectName(QStringLiteral("Editor1"));
    Editor1->setAccessibleName(QStringLiteral("Editor"));
    Editor1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Editor1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Editor1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Editor1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Editor1->setContextMenuPolicy(Qt::NoContextMenu);
    const QScreen* screen = QGuiApplication::primaryScreen();
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSize(EditorPointSize(screen != nullptr ? screen->geometry().width() : 1024));
    Editor1->setFont(font);
    Editor1->setTabStopDistance(8 * Editor1->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    Editor1->setOverwriteMode(false);

    auto* EditorPanel2 = new QFrame(this);
    EditorPanel2->setObjectName(QStringLiteral("EditorPanel2"));
    EditorPanel3 = StatusPanel(QStringLiteral("EditorPanel3"), 0, EditorPanel2);
    EditorPanel4 = StatusPanel(QStringLiteral("EditorPanel4"), 60, EditorPanel2);
    EditorPanel5 = StatusPanel(QStringLiteral("EditorPanel5"), 56, EditorPanel2);
    EditorPanel6 = StatusPanel(QStringLiteral("EditorPanel6"), 140, EditorPanel2);
    auto* status = new QHBoxLayout(EditorPanel2);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(2);
    status->addWidget(EditorPanel3, 1);
    status->addWidget(EditorPanel4);
    status->addWidget(EditorPanel5);
    status->addWidget(EditorPanel6);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    layout->addWidget(EditorPanel1);
    layout->addWidget(Editor1, 1);
    layout->addWidget(EditorPanel2);

    BuildMenu();

    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    SaveDialog1 = new QFileDialog(this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    FileDialogRequest save;
    save.title = "Save As";
    save.filter = kEditorFilter;
    save.initialDirectory = host_.session().lastDirectory;
    SetUpFileDialog(*SaveDialog1, FileDialogKind::Save, save);

    connect(EditorNewSB, &QToolButton::clicked, this, &EditorPage::EditorNewSBClick);
    connect(EditorOpenSB, &QToolButton::clicked, this, &EditorPage::EditorOpenSBClick);
    connect(EditorSaveSB, &QToolButton::clicked, this, &EditorPage::EditorSaveSBClick);
    connect(EditorSetupSB, &QToolButton::clicked, this, &EditorPage::EditorSetupSBClick);
    connect(EditorPrintSB, &QToolButton::clicked, this, &EditorPage::EditorPrintSBClick);
    connect(EditorCutSB, &QToolButton::clicked, this, &EditorPage::EditorCutSBClick);
    connect(EditorCopySB, &QToolButton::clicked, this, &EditorPage::EditorCopySBClick);
    connect(EditorPasteSB, &QToolButton::clicked, this, &EditorPage::EditorPasteSBClick);
    connect(EditorDeleteSB, &QToolButton::clicked, this, &EditorPage::EditorDeleteSBClick);
    connect(EditorSelectAllSB, &QToolButton::clicked, this, &EditorPage::EditorSelectAllSBClick);
    connect(EditorHelpSB, &QToolButton::clicked, this, [this] { showHelp_(); });

    Editor1->onKeyDown = [this](QKeyEvent& event) { return Editor1KeyDown(event); };
    Editor1->onRightPress = [this](QPoint position) { EditorMenu->popup(position); };
    Editor1->onMouseUp = [this] { refreshEditorCommands(); };
    connect(Editor1, &QPlainTextEdit::cursorPositionChanged, this, &EditorPage::showEditorStatus);
    connect(Editor1, &QPlainTextEdit::modificationChanged, this, &EditorPage::showEditorStatus);
    connect(Editor1, &QPlainTextEdit::blockCountChanged, this, &EditorPage::showEditorStatus);

    AcceptFileDrops(*Editor1->viewport(), [this](const QStringList& paths) {
        if (!QFileInfo(paths.front()).isDir()) {
            OpenDroppedFile(paths.front());
        }
    });

    showEditorStatus();
    refreshEditorCommands();
}

void EditorPage::OpenDroppedFile(const QString& path) {
    JobGuard guard(host_.session());
    if (!guard || !confirmEditorChanges()) {
        return;
    }
    SetFileName(path);
    LoadFrom(path);
}

void EditorPage::BuildMenu() {
    EditorMenu = new QMenu(this);
    EditorMenu->setObjectName(QStringLiteral("EditorMenu"));
    auto item = [this](const char* name, const QString& caption, auto handler) {
        QAction* action = EditorMenu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    auto separator = [this](const char* name) {
        EditorMenu->addSeparator()->setObjectName(QString::fromLatin1(name));
    };
    item("EdPop01", QStringLiteral("Clear &editor"), &EditorPage::EditorNewSBClick);
    item("EdPop02", QStringLiteral("&Open a file"), &EditorPage::EditorOpenSBClick);
    item("EdPop03", QStringLiteral("&Save file"), &EditorPage::EditorSaveSBClick);
    item("EdPop04", QStringLiteral("Setup printe&r"), &EditorPage::EditorSetupSBClick);
    item("EdPop05", QStringLiteral("Pri&nt file"), &EditorPage::EditorPrintSBClick);
    separator("N1");
    // The text after the tab is the shortcut the menu shows; the editor itself handles the keys.
    EdPop06 = item("EdPop06", QStringLiteral("Cu&t text\tCtrl+X"), &EditorPage::EditorCutSBClick);
    EdPop07 = item("EdPop07", QStringLiteral("&Copy text\tCtrl+C"), &EditorPage::EditorCopySBClick);
    EdPop08 =
        item("EdPop08", QStringLiteral("&Paste text\tCtrl+V"), &EditorPage::EditorPasteSBClick);
    EdPop09 =
        item("EdPop09", QStringLiteral("&Delete text\tDel"), &EditorPage::EditorDeleteSBClick);
    item("EdPop10", QStringLiteral("Select &all text"), &EditorPage::EditorSelectAllSBClick);
    separator("N2");
    QAction* help = EditorMenu->addAction(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("EdPop11"));
    connect(help, &QAction::triggered, this, [this] { showHelp_(); });
}

bool EditorPage::Editor1KeyDown(QKeyEvent& event) {
    refreshEditorCommands();
    if (event.key() == Qt::Key_F10 && event.modifiers() == Qt::NoModifier) {
        EditorMenu->popup(MenuPosition());
        return true;
    }
    if (event.key() == Qt::Key_Insert && event.modifiers() == Qt::NoModifier) {
        Editor1->setOverwriteMode(!Editor1->overwriteMode());
        showEditorStatus();
        return true;
    }
    return false;
}

QPoint EditorPage::MenuPosition() const {
    return window()->frameGeometry().topLeft() + QPoint(75, 120);
}

void EditorPage::refreshEditorCommands() {
    const bool selection = Editor1->textCursor().hasSelection();
    for (QToolButton* button : {EditorCutSB, EditorCopySB, EditorDeleteSB}) {
        button->setEnabled(selection);
    }
    for (QAction* action : {EdPop06, EdPop07, EdPop09}) {
        action->setEnabled(selection);
    }
    const bool text = host_.ClipboardHasText();
    EditorPasteSB->setEnabled(text);
    EdPop08->setEnabled(text);
}

void EditorPage::showEditorStatus() {
    EditorPanel4->setText(Editor1->document()->isModified() ? QStringLiteral("modified")
                                                            : QString());
    EditorPanel5->setText(Editor1->overwriteMode() ? QStringLiteral("overwrite")
                                                   : QStringLiteral("insert"));
    const QTextCursor cursor = Editor1->textCursor();
    EditorPanel6->setText(QStringLiteral("L: %1 of %2  C: %3")
                              .arg(cursor.blockNumber() + 1)
                              .arg(Editor1->document()->blockCount())
                              .arg(cursor.positionInBlock() + 1));
}

QStringList EditorPage::Paragraphs() const {
    QStringList paragraphs;
    for (QTextBlock block = Editor1->document()->begin(); block.isValid(); block = block.next()) {
        paragraphs.append(block.text());
    }
    return paragraphs;
}

void EditorPage::ReadText(LineStore& into) const {
    into.Clear();
    for (const QString& paragraph : Paragraphs()) {
        into.Append(ToUtf8(paragraph));
    }
}

void EditorPage::SetText(const LineStore& text) {
    QStringList lines;
    for (const std::string& line : text) {
        lines.append(ToQString(line));
    }
    Editor1->setPlainText(lines.join(QLatin1Char('\n')));
    showEditorStatus();
}

void EditorPage::SetFileName(const QString& name) {
    fileName_ = name;
    ShowFileName();
}

void EditorPage::ShowFileName() {
    EditorPanel3->setText(fileName_);
}

void EditorPage::SetModified(bool modified) {
    Editor1->document()->setModified(modified);
    showEditorStatus();
}

bool EditorPage::confirmEditorChanges() {
    const QTextDocument& document = *Editor1->document();
    if (document.blockCount() == 1 && document.firstBlock().text().isEmpty()) {
        return true;
    }
    Answer answer = Answer::No;
    if (document.isModified()) {
        answer = host_.MessageBox(MessageKind::Confirmation, Buttons::YesNoCancel,
                                  "The text in the editor has changed.\r"
                                  "Do you want to save the changes?",
                                  Question::SaveEditorChanges);
    }
    switch (answer) {
        case Answer::Yes: {
            SaveDialog1->selectFile(fileName_);
            if (dialogs_.Run(*SaveDialog1) != QDialog::Accepted) {
                return false;
            }
            const QString path = ChosenPath(*SaveDialog1);
            if (path.isEmpty() || !SaveTo(path)) {
                return false;
            }
            SetFileName(path);
            return true;
        }
        case Answer::No:
            return true;
        default:
            return false;
    }
}

void EditorPage::EditorNewSBClick() {
    JobGuard guard(host_.session());
    if (!guard || !confirmEditorChanges()) {
        return;
    }
    Editor1->clear();
    SetModified(false);
    SetFileName(QString());
}

void EditorPage::EditorOpenSBClick() {
    JobGuard guard(host_.session());
    if (!guard || !confirmEditorChanges()) {
        return;
    }
    Session& session = host_.session();
    FileDialogRequest request;
    request.title = "Select a file to open";
    request.filter = kEditorFilter;
    request.initialDirectory = session.lastDirectory;
    SetUpFileDialog(*OpenDialog1, FileDialogKind::Open, request);
    if (dialogs_.Run(*OpenDialog1) != QDialog::Accepted) {
        return;
    }
    const QString path = ChosenPath(*OpenDialog1);
    if (path.isEmpty()) {
        return;
    }
    session.lastDirectory = PathFromQString(DirectoryOf(path));
    SetFileName(path);
    LoadFrom(path);
}

void EditorPage::EditorSaveSBClick() {
    JobGuard guard(host_.session());
    if (!guard) {
        return;
    }
    Session& session = host_.session();
    const QString directory = DirectoryOf(fileName_);
    FileDialogRequest request;
    request.title = "Save As";
    request.filter = kEditorFilter;
    request.initialDirectory =
        directory.isEmpty() ? session.lastDirectory : PathFromQString(directory);
    request.initialName = PathFromQString(QFileInfo(fileName_).fileName());
    SetUpFileDialog(*SaveDialog1, FileDialogKind::Save, request);
    if (dialogs_.Run(*SaveDialog1) != QDialog::Accepted) {
        return;
    }
    const QString path = ChosenPath(*SaveDialog1);
    if (path.isEmpty()) {
        return;
    }
    session.lastDirectory = PathFromQString(DirectoryOf(path));
    if (SaveTo(path)) {
        SetFileName(path);
    }
}

bool EditorPage::LoadFrom(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        host_.ShowError(ToUtf8(QStringLiteral("Cannot open ") + path + QStringLiteral(": ") +
                               file.errorString()));
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        host_.ShowError(ToUtf8(QStringLiteral("Cannot read ") + path + QStringLiteral(": ") +
                               file.errorString()));
        return false;
    }
    LineStore lines;
    lines.AssignText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    SetText(lines);
    SetModified(false);
    return true;
}

bool EditorPage::SaveTo(const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        host_.ShowError(ToUtf8(QStringLiteral("Cannot create ") + path + QStringLiteral(": ") +
                               file.errorString()));
        return false;
    }
    const QStringList paragraphs = Paragraphs();
    // An empty editor saves an empty file; otherwise every paragraph ends with a line break.
    if (!(paragraphs.size() == 1 && paragraphs.front().isEmpty())) {
        for (const QString& paragraph : paragraphs) {
            file.write(paragraph.toUtf8());
            file.write("\n", 1);
        }
    }
    if (!file.commit()) {
        host_.ShowError(ToUtf8(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") +
                               file.errorString()));
        return false;
    }
    SetModified(false);
    return true;
}

void EditorPage::EditorSetupSBClick() {
    JobGuard guard(host_.session());
    if (guard) {
        printer_.Setup(dialogs_, window());
    }
}

void EditorPage::EditorPrintSBClick() {
    JobGuard guard(host_.session());
    if (!guard) {
        return;
    }
    if (!PrintEditorLines(printer_, Paragraphs())) {
        host_.ShowError(ToUtf8(printer_.ErrorText()));
    }
}

void EditorPage::EditorCutSBClick() {
    Editor1->cut();
    refreshEditorCommands();
}

void EditorPage::EditorCopySBClick() {
    Editor1->copy();
    refreshEditorCommands();
}

void EditorPage::EditorPasteSBClick() {
    Editor1->paste();
    refreshEditorCommands();
}

void EditorPage::EditorDeleteSBClick() {
    QTextCursor cursor = Editor1->textCursor();
    if (cursor.hasSelection()) {
        cursor.removeSelectedText();
    } else {
        cursor.deleteChar();
    }
    Editor1->setTextCursor(cursor);
    refreshEditorCommands();
}

void EditorPage::EditorSelectAllSBClick() {
    Editor1->setFocus();
    Editor1->selectAll();
    refreshEditorCommands();
}

}  // namespace tarnel
