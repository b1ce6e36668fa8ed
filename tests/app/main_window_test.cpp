// The main window as it starts, its Main page layout, help, closing, and the Editor page.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "app/decrypt_page.h"

#include "app/editor_page.h"
#include "app/file_dialog.h"
#include "app/help_window.h"
#include "app/main_page.h"
#include "app/password_dialogs.h"
#include "app/progress_dialogs.h"
#include "app/qt_host.h"
#include "app/qt_text.h"
#include "app/split_size_dialog.h"
#include "app/text_printer.h"
#include "gui_fixture.h"

namespace tarnel::test {

namespace {

// A caption as it reads on the screen: the "&" of a mnemonic only underlines its key.
QString ShownCaption(QString caption) {
    // Removes each "&", so "&Add" compares as "Add". The parameter is a copy, so the caller's text
    // is unchanged.
    return caption.remove(QLatin1Char('&'));
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { f = std::make_unique<GuiFixture>(); }
    void cleanup() {
        // Without a fixture there are no scripts to check, and reading them would go through a
        // null pointer.
        if (f) {
            // A dialog that was expected but never opened fails the test here, so tests need no
            // check of their own for it.
            QVERIFY2(f->dialogs.Unused().isEmpty(), qPrintable(f->dialogs.Unused()));
        }
        f.reset();
    }

    void startsOnMainPageWithFivePages() {
        QTabWidget* notebook = f->Find<QTabWidget>(QStringLiteral("TabbedNotebook1"));
        QVERIFY(notebook != nullptr);
        QCOMPARE(notebook->count(), 5);
        const QStringList tabs = {QStringLiteral("Main"), QStringLiteral("Encrypt"),
                                  QStringLiteral("Decrypt"), QStringLiteral("Wipe"),
                                  QStringLiteral("Editor")};
        // The order matters as well as the names, because other tests switch pages by index.
        for (int i = 0; i < tabs.size(); ++i) {
            QCOMPARE(notebook->tabText(i), tabs[i]);
        }
        QCOMPARE(notebook->currentIndex(), 0);
        QVERIFY(notebook->isEnabled());
        // The fixture makes its scratch directory the current one, and the session must take its
        // starting folder from there.
        QCOMPARE(f->session.lastDirectory, PathFromQString(QDir::currentPath()));
        QVERIFY(f->session.commandLineFile.empty());
        // Without this hint the window can be resized, which the centring test further down
        // depends on.
        QVERIFY(!(f->window->windowFlags() & Qt::MSWindowsFixedSizeDialogHint));
    }

    void buttonsStartAsDesigned_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("enabled");
        // The object name serves twice: as the row's tag in the test output and as the key by
        // which the test finds the button.
        auto row = [](const char* name, const char* caption, const char* hint, bool enabled) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(caption)
                                << QString::fromLatin1(hint) << enabled;
        };
        row("MainHelpBtn", "Help", "Display help file", true);
        row("MainExitBtn", "Exit", "Exit Tarnel", true);
        row("EncryptAddBtn", "Add", "Add files to the list", true);
        // The buttons that start disabled need something to work on: a filled list, an open
        // archive, a selection or text on the clipboard.
        row("EncryptRemoveBtn", "Remove", "Remove selected files from the list", false);
        row("EncryptClearBtn", "Clear", "Remove all files from the list", false);
        row("EncryptEncryptBtn", "Encrypt", "Encrypt source", false);
        row("EncryptHelpBtn", "Help", "Display help file", true);
        row("DecryptOpenBtn", "Open", "Load source to decrypt", true);
        row("DecryptSelectBtn", "Select All", "Select all files for decryption", false);
        row("DecryptDecryptBtn", "Decrypt", "Decrypt seleted files", false);
        row("DecryptCloseBtn", "Close", "Cancel decryption", false);
        row("DecryptHelpBtn", "Help", "Display help file", true);
        row("WipeCopyBtn", "Copy", "Copy files from encrypt list", false);
        row("WipeAddBtn", "Add", "Add files to the list", true);
        row("WipeRemoveBtn", "Remove", "Remove selected files from the list", false);
        row("WipeClearBtn", "Clear", "Remove all files from the list", false);
        row("WipeWipeBtn", "Wipe", "Wipe source object", false);
        row("WipeHelpBtn", "Help", "Display help file", true);
        // The editor's buttons show only an icon. Their empty caption also tells the test to skip
        // the check of the button style.
        row("EditorNewSB", "", "Clear editor", true);
        row("EditorOpenSB", "", "Open a file", true);
        row("EditorSaveSB", "", "Save file", true);
        row("EditorSetupSB", "", "Setup printer", true);
        row("EditorPrintSB", "", "Print file", true);
        row("EditorCutSB", "", "Cut text on to clipboard", false);
        row("EditorCopySB", "", "Copy text on to clipboard", false);
        row("EditorPasteSB", "", "Paste text from clipboard", false);
        row("EditorDeleteSB", "", "Delete text", false);
        row("EditorSelectAllSB", "", "Select all text", true);
        row("EditorHelpSB", "", "Display help file", true);
    }

    void buttonsStartAsDesigned() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, hint);
        QFETCH(bool, enabled);
        auto* button = f->Find<QToolButton>(name);
        QVERIFY(button != nullptr);
        // Compared without the mnemonic mark, so a shortcut letter can move without breaking the
        // table.
        QCOMPARE(ShownCaption(button->text()), caption);
        QCOMPARE(button->toolTip(), hint);
        QCOMPARE(button->isEnabled(), enabled);
        QVERIFY(!button->icon().isNull());
        // Only a button with a caption has text to place under its icon.
        if (!caption.isEmpty()) {
            QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        }
    }

    void comboBoxesStartOnTheirFirstItem_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("items");
        // The order of the items is part of the check: the session stores the chosen index, and
        // other tests pick entries by number.
        QTest::newRow("EncryptSourceCB")
            << QStringLiteral("EncryptSourceCB") << QStringList{"File list", "Editor", "Clipboard"};
        QTest::newRow("EncryptTargetCB") << QStringLiteral("EncryptTargetCB")
                                         << QStringList{"Binary TRN File", "ASCII TRN File",
                                                        "Self-Extract File", "Editor", "Clipboard"};
        QTest::newRow("EncryptAlgorithmCB") << QStringLiteral("EncryptAlgorithmCB")
                                            << QStringList{"40-bit PC1", "160-bit Blowfish"};
        QTest::newRow("DecryptSourceCB")
            << QStringLiteral("DecryptSourceCB") << QStringList{"TRN File", "Editor", "Clipboard"};
        QTest::newRow("DecryptTargetCB") << QStringLiteral("DecryptTargetCB")
                                         << QStringList{"Disk File(s)", "Editor", "Clipboard"};
        QTest::newRow("WipeSourceCB")
            << QStringLiteral("WipeSourceCB")
            << QStringList{"Files in list", "Slack in list", "Slack on drive", "Free drive space"};
    }

    void comboBoxesStartOnTheirFirstItem() {
        QFETCH(QString, name);
        QFETCH(QStringList, items);
        auto* combo = f->Find<QComboBox>(name);
        QVERIFY(combo != nullptr);
        QVERIFY(!combo->isEditable());
        QStringList shown;
        // Collects all items before comparing, so a missing, extra or swapped one shows up in a
        // single check.
        for (int i = 0; i < combo->count(); ++i) {
            shown.append(combo->itemText(i));
        }
        QCOMPARE(shown, items);
        QCOMPARE(combo->currentIndex(), 0);
    }

    void optionControlsStartAsDesigned() {
        struct Box {
            const char* name;
            const char* text;
        };
        for (const Box& box :
             {Box{"EncryptCompression", "Compress files"}, Box{"EncryptHeaders", "Encrypt headers"},
              Box{"WipeZeroCB", "Zeros on last pass"}}) {
            auto* check = f->Find<QCheckBox>(QString::fromLatin1(box.name));
            QVERIFY2(check != nullptr, box.name);
            QCOMPARE(ShownCaption(check->text()), QString::fromLatin1(box.text));
            QVERIFY(!check->isChecked());
        }
        auto* passes = f->Find<QSpinBox>(QStringLiteral("WipeSpinEdit"));
        QCOMPARE(passes->minimum(), 1);
        QCOMPARE(passes->maximum(), 7);
        QCOMPARE(passes->value(), 1);
        auto* drive = f->Find<QComboBox>(QStringLiteral("WipeDrive"));
        QCOMPARE(PathFromQString(drive->currentText()), f->session.options.WipeDrive);

        // The session follows the controls.
        f->Find<QComboBox>(QStringLiteral("EncryptTargetCB"))->setCurrentIndex(3);
        f->Find<QCheckBox>(QStringLiteral("EncryptHeaders"))->setChecked(true);
        passes->setValue(5);
        f->Find<QComboBox>(QStringLiteral("DecryptTargetCB"))->setCurrentIndex(2);
        QVERIFY(f->session.options.EncryptTargetCB == EncryptTarget::Editor);
        QVERIFY(f->session.options.EncryptHeaders);
        QCOMPARE(f->session.options.WipeSpinEdit, 5);
        QVERIFY(f->session.options.DecryptTargetCB == DecryptTarget::Clipboard);
    }

    void labelsStartAsDesigned_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("EncryptLabel") << "EncryptLabel"
                                      << "0 files, 0 bytes";
        QTest::newRow("WipeLabel") << "WipeLabel"
                                   << "0 files, 0 bytes";
        QTest::newRow("DecryptLabel") << "DecryptLabel"
                                      << "No file selected";
        QTest::newRow("DecryptLabelA") << "DecryptLabelA"
                                       << "";
        QTest::newRow("DecryptLabelB") << "DecryptLabelB"
                                       << "";
        QTest::newRow("DecryptLabelC") << "DecryptLabelC"
                                       << "";
        // The space at the end belongs to the label's text and is compared as well.
        QTest::newRow("MainTitleLabel") << "MainTitleLabel"
                                        << "Tarnel ";
        QTest::newRow("MainSloganLabel") << "MainSloganLabel"
                                         << "Data File and E-Mail Encryption for Linux";
        QTest::newRow("MainVersionLabel") << "MainVersionLabel"
                                          << "Ver 2.0";
        QTest::newRow("EditorPanel3") << "EditorPanel3"
                                      << "";
        QTest::newRow("EditorPanel4") << "EditorPanel4"
                                      << "";
        QTest::newRow("EditorPanel5") << "EditorPanel5"
                                      << "insert";
        QTest::newRow("EditorPanel6") << "EditorPanel6"
                                      << "L: 1 of 1  C: 1";
    }

    void labelsStartAsDesigned() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        auto* label = f->Find<QLabel>(name);
        QVERIFY(label != nullptr);
        QCOMPARE(label->text(), text);
        // Plain text keeps Qt from reading something like "<b>" in a label as markup.
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    void listsUseTheirFontsAndColours() {
        const struct {
            const char* name;
            QColor colour;
        } lists[] = {{"EncryptListBox", QColor(0, 0, 0x80)},
                     {"DecryptListBox", QColor(0x80, 0, 0)},
                     {"WipeListBox", QColor(0x80, 0, 0x80)}};
        for (const auto& list : lists) {
            auto* box = f->Find<QListWidget>(QString::fromLatin1(list.name));
            QVERIFY2(box != nullptr, list.name);
            // The text colour is read from the palette, so it must be set there; a colour that
            // came from elsewhere, such as an item's own, would not count.
            QCOMPARE(box->palette().color(QPalette::Text), list.colour);
            QCOMPARE(box->selectionMode(), QAbstractItemView::ExtendedSelection);
            QVERIFY(box->font().bold());
            // The size is set in pixels. For a font sized in points pixelSize() gives -1, so that
            // would fail here.
            QCOMPARE(box->font().pixelSize(), 13);
            // A fixed pitch gives each character the same width, which keeps the columns of a row
            // aligned with those of the next.
            QVERIFY(box->font().fixedPitch());
        }
    }

    void dialogsExistHidden() {
        // The dialogs are made together with the window and only shown later, so their pointers
        // must be valid from the start.
        TForm1& w = *f->window;
        QCOMPARE(w.gauge->windowTitle(), QStringLiteral("Encrypting"));
        QCOMPARE(w.gauge->findChild<QLabel*>(QStringLiteral("Panel1"))->text(),
                 QStringLiteral("filename"));
        QCOMPARE(w.gauge->findChild<QLabel*>(QStringLiteral("Label1"))->text(),
                 QStringLiteral("Current file"));
        QCOMPARE(w.gauge->findChild<QLabel*>(QStringLiteral("Label2"))->text(),
                 QStringLiteral("All files"));
        QVERIFY(!(w.gauge->windowFlags() & Qt::WindowCloseButtonHint));
        // Listing the six as QWidget pointers lets one loop check different dialog classes.
        const std::initializer_list<QWidget*> dialogs = {w.FileDialog1, w.PasswordDlg, w.gauge,
                                                         w.Password2,   w.slack,       w.SplitSize};
        for (QWidget* dialog : dialogs) {
            QVERIFY(dialog != nullptr);
            QVERIFY(!dialog->isVisible());
        }
    }

    void mainPanelsStayCentred_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("narrow") << 600;
        // An odd width tests the rounding as well, because the space left over may then not divide
        // evenly by two.
        QTest::newRow("odd width") << 777;
        QTest::newRow("wide") << 1000;
    }

    void mainPanelsStayCentred() {
        QFETCH(int, width);
        f->window->resize(width, 480);
        // The resize reaches the layout through events, so they must be processed before positions
        // are read.
        QCoreApplication::processEvents();
        QTabWidget* notebook = f->window->TabbedNotebook1;
        QCOMPARE(notebook->width(), f->window->width());
        const MainPage& page = *f->window->mainPage;
        // The panel sits five pixels left of the centre, with integer division. For a notebook 777
        // wide and a panel 500 wide, 277 / 2 gives 138, so the left edge is at 133.
        const int left = (notebook->width() - page.MainUpperPanel->width()) / 2 - 5;
        QCOMPARE(page.MainUpperPanel->x(), left);
        QCOMPARE(page.MainLowerPanel->x(), left);
        // With equal size and equal left edge, the two panels form one column at each width.
        QCOMPARE(page.MainLowerPanel->size(), page.MainUpperPanel->size());
    }

    void helpButtonsOpenTheirTopics_data() {
        // The page index is needed because the button can be clicked only while its page is in
        // front.
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("topic");
        QTest::newRow("main") << 0 << "MainHelpBtn"
                              << "main";
        QTest::newRow("encrypt") << 1 << "EncryptHelpBtn"
                                 << "encrypt";
        QTest::newRow("decrypt") << 2 << "DecryptHelpBtn"
                                 << "decrypt";
        QTest::newRow("wipe") << 3 << "WipeHelpBtn"
                              << "wipe";
        QTest::newRow("editor") << 4 << "EditorHelpSB"
                                << "editor";
    }

    void helpButtonsOpenTheirTopics() {
        QFETCH(int, page);
        QFETCH(QString, button);
        QFETCH(QString, topic);
        f->window->TabbedNotebook1->setCurrentIndex(page);
        QTest::mouseClick(f->Find<QToolButton>(button), Qt::LeftButton);
        HelpWindow& help = *f->window->helpWindow;
        QVERIFY(help.isVisible());
        // The topic travels as the fragment of the address, the part after "#".
        QCOMPARE(help.browser()->source().fragment(), topic);
        QCOMPARE(help.browser()->source().fileName(), QStringLiteral("tarnel2.html"));
        // The address keeps its fragment even if the help text has no such anchor, so the document
        // itself is searched for it.
        bool anchored = false;
        for (QTextBlock block = help.browser()->document()->begin(); block.isValid();
             block = block.next()) {
            // Anchor names belong to the character format of a text fragment, so each fragment of
            // each block has to be looked at.
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                anchored = anchored || it.fragment().charFormat().anchorNames().contains(topic);
            }
        }
        QVERIFY2(anchored, qPrintable(QStringLiteral("no anchor ") + topic));
    }

    void exitClosesWithoutAskingWhenTheEditorIsEmpty() {
        QTest::mouseClick(f->Find<QToolButton>(QStringLiteral("MainExitBtn")), Qt::LeftButton);
        QVERIFY(!f->window->isVisible());
        // No script is queued, and the list of shown dialogs confirms that the window closed
        // without a question.
        QVERIFY(f->dialogs.shown.isEmpty());
    }

    void closingAsksAboutUnsavedText_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("saveDialogAccepts");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("saved");
        // The columns are the answer, whether the save dialog is accepted, and the two results.
        // The window closes unless the user cancels, either at the question or in the save dialog.
        QTest::newRow("Yes, saved") << int(QMessageBox::Yes) << true << true << true;
        QTest::newRow("Yes, save cancelled") << int(QMessageBox::Yes) << false << false << false;
        QTest::newRow("No") << int(QMessageBox::No) << false << true << false;
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << false << false << false;
    }

    void closingAsksAboutUnsavedText() {
        QFETCH(int, answer);
        QFETCH(bool, saveDialogAccepts);
        QFETCH(bool, closes);
        QFETCH(bool, saved);
        // The text is typed and not set from code, because only a change by the user marks it as
        // modified.
        QTest::keyClicks(f->window->editorPage->Editor1, QStringLiteral("Dear Sir"));
        const QString target = f->Path(QStringLiteral("letter.txt"));
        f->dialogs.Expect(QStringLiteral("MessageBox"),
                          AnswerBox(QMessageBox::StandardButton(answer),
                                    QStringLiteral("The text in the editor has changed.\r"
                                                   "Do you want to save the changes?")));
        // Only Yes leads on to the save dialog. For the other answers this script would stay
        // unused and fail the test in cleanup.
        if (answer == QMessageBox::Yes) {
            f->dialogs.Expect(QStringLiteral("SaveDialog1"),
                              saveDialogAccepts ? ChooseFile(target) : Reject());
        }
        // close() returns false when the window refuses, which is the result wanted in the two
        // rows that cancel.
        QCOMPARE(f->window->close(), closes);
        QCOMPARE(f->window->isVisible(), !closes);
        QCOMPARE(QFileInfo::exists(target), saved);
        if (saved) {
            // Saving ends each paragraph with a line feed, the last one too, so one typed line
            // gives nine bytes.
            QCOMPARE(f->Read(QStringLiteral("letter.txt")), QByteArray("Dear Sir\n"));
        }
        if (!closes) {
            // A cancelled close must not cost the user the text.
            QCOMPARE(f->window->editorPage->Editor1->toPlainText(), QStringLiteral("Dear Sir"));
        }
    }

    void loadedUnchangedTextClosesWithoutAsking() {
        // Windows line ends are used on purpose: the carriage returns must not show up in the
        // paragraphs, and the last line end must not add an empty third one.
        const QString path = f->Write(QStringLiteral("note.txt"), "first\r\nsecond\r\n");
        f->window->TabbedNotebook1->setCurrentIndex(kEditorPageIndex);
        f->dialogs.Expect(QStringLiteral("OpenDialog1"), ChooseFile(path));
        QTest::mouseClick(f->Find<QToolButton>(QStringLiteral("EditorOpenSB")), Qt::LeftButton);
        EditorPage& editor = *f->window->editorPage;
        QCOMPARE(editor.Paragraphs(), (QStringList{"first", "second"}));
        QCOMPARE(f->Find<QLabel>(QStringLiteral("EditorPanel3"))->text(), path);
        QCOMPARE(f->session.lastDirectory, PathFromQString(f->scratch.path()));
        // Loading a file does not count as a change, so the window closes with no question queued.
        QVERIFY(f->window->close());
    }

    void newAsksOnlyForChangedText() {
        EditorPage& editor = *f->window->editorPage;
        QTest::keyClicks(editor.Editor1, QStringLiteral("draft"));
        // The first round answers Cancel and must keep the text; the second answers No and must
        // clear it without saving.
        f->dialogs.Expect(QStringLiteral("MessageBox"),
                          AnswerMatching(QMessageBox::Cancel, QStringLiteral("The text.*")));
        QTest::mouseClick(f->Find<QToolButton>(QStringLiteral("EditorNewSB")), Qt::LeftButton);
        QCOMPARE(editor.Editor1->toPlainText(), QStringLiteral("draft"));
        f->dialogs.Expect(QStringLiteral("MessageBox"),
                          AnswerMatching(QMessageBox::No, QStringLiteral("The text.*")));
        QTest::mouseClick(f->Find<QToolButton>(QStringLiteral("EditorNewSB")), Qt::LeftButton);
        QCOMPARE(editor.Editor1->toPlainText(), QString());
        // Clearing also resets the modified mark. Otherwise the next click would ask again about
        // an empty editor.
        QCOMPARE(f->Find<QLabel>(QStringLiteral("EditorPanel4"))->text(), QString());
        // Empty now: no question.
        QTest::mouseClick(f->Find<QToolButton>(QStringLiteral("EditorNewSB")), Qt::LeftButton);
    }

    void saveWritesParagraphsAndKeepsTheName() {
        EditorPage& editor = *f->window->editorPage;
        // The empty third paragraph must survive: the four paragraphs become four lines in the
        // file, one of them blank.
        editor.Editor1->setPlainText(QStringLiteral("one\ntwo\n\nfour"));
        const QString target = f->Path(QStringLiteral("sub/out.txt"));
        // The folder must exist before the save dialog's script chooses a file in it.
        QDir().mkpath(f->Path(QStringLiteral("sub")));
        f->dialogs.Expect(QStringLiteral("SaveDialog1"), [&](QDialog& dialog) {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Save As"));
            ChooseFile(target)(dialog);
        });
        QTest::mouseClick(f->Find<QToolButton>(QStringLiteral("EditorSaveSB")), Qt::LeftButton);
        QCOMPARE(f->Read(QStringLiteral("sub/out.txt")), QByteArray("one\ntwo\n\nfour\n"));
        QCOMPARE(f->Find<QLabel>(QStringLiteral("EditorPanel3"))->text(), target);
        // lastDirectory started at the scratch directory, so this shows that it follows the folder
        // of the saved file.
        QCOMPARE(f->session.lastDirectory, PathFromQString(f->Path(QStringLiteral("sub"))));
        QVERIFY(!editor.Editor1->document()->isModified());
    }

    void statusShowsModifiedModeAndCaret() {
        EditorPage& editor = *f->window->editorPage;
        QTest::keyClicks(editor.Editor1, QStringLiteral("ab"));
        QTest::keyClick(editor.Editor1, Qt::Key_Return);
        QTest::keyClicks(editor.Editor1, QStringLiteral("cde"));
        QCOMPARE(f->Find<QLabel>(QStringLiteral("EditorPanel4"))->text(),
                 QStringLiteral("modified"));
        // The caret stands in the second of two paragraphs, after three letters, so the column is
        // 3 + 1 = 4.
        QCOMPARE(f->Find<QLabel>(QStringLiteral("EditorPanel6"))->text(),
                 QStringLiteral("L: 2 of 2  C: 4"));
        QTest::keyClick(editor.Editor1, Qt::Key_Insert);
        QCOMPARE(f->Find<QLabel>(QStringLiteral("EditorPanel5"))->text(),
                 QStringLiteral("overwrite"));
        // Home puts the caret before "c". In overwrite mode "X" then replaces that letter and
        // gives "Xde"; insert mode would give "Xcde".
        QTest::keyClick(editor.Editor1, Qt::Key_Home);
        QTest::keyClicks(editor.Editor1, QStringLiteral("X"));
        QCOMPARE(editor.Paragraphs(), (QStringList{"ab", "Xde"}));
        // The Insert key switches back and forth, so a second press must restore insert mode.
        QTest::keyClick(editor.Editor1, Qt::Key_Insert);
        QCOMPARE(f->Find<QLabel>(QStringLiteral("EditorPanel5"))->text(), QStringLiteral("insert"));
    }

    void editorFontFollowsTheScreen() {
        // The limit lies between 640 and 641 pixels of screen width: up to 640 the size is 9
        // points, above it 10.
        QCOMPARE(EditorPointSize(640), 9);
        QCOMPARE(EditorPointSize(641), 10);
        QCOMPARE(EditorPointSize(1920), 10);
        const QFont font = f->window->editorPage->Editor1->font();
        // Calculated from the actual screen, so the test does not depend on the display it runs
        // on.
        QCOMPARE(font.pointSize(),
                 EditorPointSize(QGuiApplication::primaryScreen()->geometry().width()));
        QVERIFY(font.fixedPitch());
        QCOMPARE(f->window->editorPage->Editor1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    }

    void clipboardCommandsFollowSelectionAndClipboard() {
        EditorPage& editor = *f->window->editorPage;
        f->window->TabbedNotebook1->setCurrentIndex(kEditorPageIndex);
        // The clipboard belongs to the application and not to the window, so text from an earlier
        // test could still be there.
        QGuiApplication::clipboard()->clear();
        editor.Editor1->setPlainText(QStringLiteral("select me please"));
        // Brings the commands up to date with the new text and the cleared clipboard before their
        // state is read.
        editor.refreshEditorCommands();
        auto* cut = f->Find<QToolButton>(QStringLiteral("EditorCutSB"));
        auto* paste = f->Find<QToolButton>(QStringLiteral("EditorPasteSB"));
        QVERIFY(!cut->isEnabled());
        QVERIFY(!paste->isEnabled());
        // Each command exists as a button and as a menu entry, and both must agree; EdPop06 is the
        // entry for Cut.
        QVERIFY(!editor.EditorMenu->findChild<QAction*>(QStringLiteral("EdPop06"))->isEnabled());

        // A selection made with the mouse counts on the button release.
        QWidget* viewport = editor.Editor1->viewport();
        const QRect start = editor.Editor1->cursorRect(editor.Editor1->textCursor());
        QTextCursor end(editor.Editor1->document());
        // Position 6 is just after "select". The cursor serves only to find the place on screen;
        // it does not move the editor's own caret.
        end.setPosition(6);
        const QRect stop = editor.Editor1->cursorRect(end);
        // The first click sets one end of the selection and the Shift click extends it. cursorRect
        // gives viewport coordinates, so the events go to the viewport.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, start.center());
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, stop.center());
        QVERIFY(editor.Editor1->textCursor().hasSelection());
        QVERIFY(cut->isEnabled());
        QVERIFY(f->Find<QToolButton>(QStringLiteral("EditorCopySB"))->isEnabled());
        QVERIFY(f->Find<QToolButton>(QStringLiteral("EditorDeleteSB"))->isEnabled());
        QVERIFY(editor.EditorMenu->findChild<QAction*>(QStringLiteral("EdPop09"))->isEnabled());

        QTest::mouseClick(cut, Qt::LeftButton);
        QCOMPARE(editor.Editor1->toPlainText(), QStringLiteral(" me please"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("select"));
        // The cut text is now on the clipboard, so Paste becomes available, while Cut is disabled
        // again because nothing is selected.
        QVERIFY(paste->isEnabled());
        QVERIFY(editor.EditorMenu->findChild<QAction*>(QStringLiteral("EdPop08"))->isEnabled());
        QVERIFY(!cut->isEnabled());
        // The cut left the caret at the start, so pasting there restores the sentence.
        QTest::mouseClick(paste, Qt::LeftButton);
        QCOMPARE(editor.Editor1->toPlainText(), QStringLiteral("select me please"));

        // Select all must also enable Delete, because a click on a disabled button would leave the
        // text in place.
        QTest::mouseClick(f->Find<QToolButton>(QStringLiteral("EditorSelectAllSB")),
                          Qt::LeftButton);
        QTest::mouseClick(f->Find<QToolButton>(QStringLiteral("EditorDeleteSB")), Qt::LeftButton);
        QCOMPARE(editor.Editor1->toPlainText(), QString());
    }

    void menuHasItsItemsInOrder() {
        const QList<QAction*> actions = f->window->editorPage->EditorMenu->actions();
        QStringList shown;
        for (const QAction* action : actions) {
            // Separators are written as "-" and their name, entries as name and text. The text is
            // raw, so mnemonics and the shortcuts after the tab are compared too.
            shown.append(action->isSeparator()
                             ? QLatin1Char('-') + action->objectName()
                             : action->objectName() + QLatin1Char('=') + action->text());
        }
        QCOMPARE(shown,
                 (QStringList{"EdPop01=Clear &editor", "EdPop02=&Open a file", "EdPop03=&Save file",
                              "EdPop04=Setup printe&r", "EdPop05=Pri&nt file", "-N1",
                              "EdPop06=Cu&t text\tCtrl+X", "EdPop07=&Copy text\tCtrl+C",
                              "EdPop08=&Paste text\tCtrl+V", "EdPop09=&Delete text\tDel",
                              "EdPop10=Select &all text", "-N2", "EdPop11=&Help"}));
    }

    void f10OpensTheMenuAtAFixedPlace() {
        EditorPage& editor = *f->window->editorPage;
        f->window->TabbedNotebook1->setCurrentIndex(kEditorPageIndex);
        // A long wrapped text with the caret at its end keeps the caret away from the top, so a
        // menu placed by the caret would open somewhere else.
        editor.Editor1->setPlainText(QString(300, QLatin1Char('w')));
        editor.Editor1->moveCursor(QTextCursor::End);
        // The expected menu position depends on this corner: 100 + 75 = 175 and 50 + 120 = 170.
        QCOMPARE(f->window->frameGeometry().topLeft(), QPoint(100, 50));
        QTest::keyClick(editor.Editor1, Qt::Key_F10);
        // The menu may open only after more events have run, so the check repeats until it is
        // visible or time runs out.
        QTRY_VERIFY(editor.EditorMenu->isVisible());
        QCOMPARE(editor.EditorMenu->pos(), QPoint(175, 170));
        editor.EditorMenu->hide();
        // The key was the menu's, not the text's.
        QCOMPARE(editor.Editor1->toPlainText().size(), 300);

        const QPoint inside(40, 30);
        // A right click opens the menu at the pointer. The press has viewport coordinates and the
        // menu has screen coordinates, hence the mapping.
        QTest::mousePress(editor.Editor1->viewport(), Qt::RightButton, {}, inside);
        QTRY_VERIFY(editor.EditorMenu->isVisible());
        QCOMPARE(editor.EditorMenu->pos(), editor.Editor1->viewport()->mapToGlobal(inside));
        editor.EditorMenu->hide();
    }

    void printingPrintsFiveSpacesAndWraps() {
        TForm1& w = *f->window;
        auto* print = f->Find<QToolButton>(QStringLiteral("EditorPrintSB"));
        QTest::mouseClick(print, Qt::LeftButton);
        QCOMPARE(f->printer.documents.size(), std::size_t{1});
        // An empty editor still has one paragraph, so one line is printed, with nothing but the
        // margin of five spaces.
        QCOMPARE(f->printer.documents.back(), QStringList{QStringLiteral("     ")});

        // At 110 characters the line is longer than the 80 that fit beside the margin, so it must
        // break exactly between the a's and the b's.
        const QString longLine = QString(80, QLatin1Char('a')) + QString(30, QLatin1Char('b'));
        // The line end after the long line makes an empty third paragraph, which prints as the
        // last line of five spaces.
        w.editorPage->Editor1->setPlainText(QStringLiteral("short\n") + longLine +
                                            QLatin1Char('\n'));
        QTest::mouseClick(print, Qt::LeftButton);
        QCOMPARE(f->printer.documents.back(),
                 (QStringList{"     short", "     " + QString(80, QLatin1Char('a')),
                              "     " + QString(30, QLatin1Char('b')), "     "}));

        QTest::mouseClick(f->Find<QToolButton>(QStringLiteral("EditorSetupSB")), Qt::LeftButton);
        QCOMPARE(f->printer.setups, 1);

        // When the printer refuses, its error text must appear in a message box, and no third
        // document may be added.
        f->printer.refuse = true;
        f->dialogs.Expect(
            QStringLiteral("MessageBox"),
            AnswerBox(QMessageBox::Ok, QStringLiteral("The printer could not be opened.")));
        QTest::mouseClick(print, Qt::LeftButton);
        QCOMPARE(f->printer.documents.size(), std::size_t{2});
    }

    void printedLinesKeepSurrogatePairsWhole() {
        const QString emoji = QString::fromUtf8("\xF0\x9F\x94\x92");
        // The symbol takes two UTF-16 units, so 79 letters plus the symbol need 81 places. The
        // line must end after the 79 letters; a cut at 80 would split the symbol and spoil both
        // halves.
        const QStringList lines = PrintedLines({QString(79, QLatin1Char('x')) + emoji + "y"});
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], "     " + QString(79, QLatin1Char('x')));
        QCOMPARE(lines[1], "     " + emoji + "y");
    }

    void bytesThatAreNotUtf8ShowAsLatin1() {
        QCOMPARE(ToQString("caf\xC3\xA9"), QString::fromUtf8("caf\xC3\xA9"));
        // A lone E9 byte is not valid UTF-8, so it is read as Latin-1 and gives the same "é" as
        // the valid pair C3 A9 above.
        QCOMPARE(ToQString("caf\xE9"), QString::fromLatin1("caf\xE9"));
        LineStore lines;
        lines.Append("caf\xE9");
        // The same fallback must hold for text that the host puts into the editor.
        f->window->host().SetEditorText(lines);
        QCOMPARE(f->window->editorPage->Paragraphs(), QStringList{QString::fromLatin1("caf\xE9")});
    }

    void clipboardMarksDecryptedTextAndTellsOtherData() {
        QtHost& host = f->window->host();
        LineStore text;
        text.Append("first line");
        text.Append("second line");
        QVERIFY(host.CopyToClipboard(text, ClipboardText::Decrypted));
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        // The lines are joined by line feeds with none at the end, so pasting gives back two lines
        // and not three.
        QCOMPARE(data->text(), QStringLiteral("first line\nsecond line"));
        // Clipboard managers that know this KDE hint leave the text out of their history, which
        // matters for decrypted text.
        QCOMPARE(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
        QVERIFY(host.ClipboardHasText());
        QVERIFY(!host.ClipboardHasNonText());
        LineStore pasted;
        host.PasteClipboardText(pasted);
        QVERIFY(pasted == text);

        // Encrypted text is meant to be passed on, so it must go without the hint.
        QVERIFY(host.CopyToClipboard(text, ClipboardText::Armour));
        QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasFormat(
            QStringLiteral("x-kde-passwordManagerHint")));

        // The clipboard takes ownership in setMimeData, so this object must not be deleted here.
        auto* mixed = new QMimeData;
        mixed->setText(QStringLiteral("caption"));
        // A file address beside the text makes the content mixed, so both questions to the host
        // must be answered with yes.
        mixed->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/picture.png"))});
        QGuiApplication::clipboard()->setMimeData(mixed);
        QVERIFY(host.ClipboardHasText());
        QVERIFY(host.ClipboardHasNonText());
        QGuiApplication::clipboard()->clear();
        QVERIFY(!host.ClipboardHasText());
    }

    void progressMetersHoldZeroToHundred() {
        QtHost& host = f->window->host();
        // 150 lies outside the range and must be held at 100, while 42 must pass through
        // unchanged.
        host.SetGaugeMeter1(150);
        host.SetGaugeMeter2(42);
        auto* meter1 = f->window->gauge->findChild<QProgressBar*>(QStringLiteral("meter1"));
        auto* meter2 = f->window->gauge->findChild<QProgressBar*>(QStringLiteral("meter2"));
        QCOMPARE(meter1->value(), 100);
        QCOMPARE(meter1->text(), QStringLiteral("100%"));
        QCOMPARE(meter2->text(), QStringLiteral("42%"));
    }

    void slackCancelKeepsTheDialogOpen() {
        QtHost& host = f->window->host();
        host.SetSlackCaption("3-Pass Slack Wipe");
        // Returns while the dialog is open, unlike the modal dialogs, so it needs no script and
        // the test can click in it.
        host.ShowSlack();
        QVERIFY(f->window->slack->isVisible());
        QVERIFY(!f->session.wipeCancelFlag);
        QTest::mouseClick(f->window->slack->findChild<QPushButton*>(QStringLiteral("BitBtn1")),
                          Qt::LeftButton);
        // The button only sets the flag. The dialog stays until the host closes it, so it does not
        // vanish while the wipe is still running.
        QVERIFY(f->session.wipeCancelFlag);
        QVERIFY(f->window->slack->isVisible());
        host.CloseSlack();
        QVERIFY(!f->window->slack->isVisible());
    }

    void messageBoxesShowNamesAsPlainText() {
        f->dialogs.Expect(QStringLiteral("MessageBox"), [](QDialog& dialog) {
            // Scripts receive a plain QDialog. The cast is valid because this script is queued for
            // "MessageBox", where the dialog is a QMessageBox.
            auto& box = static_cast<QMessageBox&>(dialog);
            // With markup allowed, a file name such as "<b>X.TRN</b>" would show in bold and lose
            // its tags.
            QCOMPARE(box.textFormat(), Qt::PlainText);
            // The host's text separates lines with a carriage return, which must arrive in the box
            // as a line feed.
            QCOMPARE(box.text(), QStringLiteral("<b>X.TRN</b> does not exist.\nsecond line"));
            QCOMPARE(box.icon(), QMessageBox::Critical);
            // The box is modal, so the script must close it for ShowError to return.
            box.button(QMessageBox::Ok)->click();
        });
        f->window->host().ShowError("<b>X.TRN</b> does not exist.\rsecond line");
    }

    // A name that would reorder the text (U+202E), act on a terminal (CSI as a C1 control) or
    // is not UTF-8 shows escaped on every widget that can show one.
    void namesShowEscapedOnEveryWidget() {
        // Given as bytes, since one of the three cases, the lone 9B at the end, cannot be written
        // as valid UTF-8.
        const std::string name = "evil\xE2\x80\xAEtxt.exe \xC2\x9B raw\x9B";
        // Each byte of a troublesome character is written as \x and two capital hex digits, so the
        // three bytes of the first one give "\xE2\x80\xAE".
        const QString shown = QStringLiteral("evil\\xE2\\x80\\xAEtxt.exe \\xC2\\x9B raw\\x9B");
        QtHost& host = f->window->host();
        host.AddDecryptLine(name);
        QCOMPARE(f->window->decryptPage->DecryptListBox->item(0)->text(), shown);
        host.SetDecryptLabel(DecryptLabelId::DecryptLabel, name);
        QCOMPARE(f->window->decryptPage->DecryptLabel->text(), shown);
        host.SetGaugePanel(name);
        QCOMPARE(f->window->gauge->findChild<QLabel*>(QStringLiteral("Panel1"))->text(), shown);
        f->dialogs.Expect(QStringLiteral("MessageBox"), [&](QDialog& dialog) {
            auto& box = static_cast<QMessageBox&>(dialog);
            // Only the name's characters are escaped. The carriage return in the message itself
            // still has to become a line break.
            QCOMPARE(box.text(), "CRC-32 failure for " + shown + "\nsecond line");
            box.button(QMessageBox::Ok)->click();
        });
        host.ShowWarning("CRC-32 failure for " + name + "\rsecond line");
    }

    void messageBoxAnswers_data() {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("press");  // -1: closed with Escape
        QTest::addColumn<int>("answer");
        // The "yes to all" button of Qt stands for the answer All; the other buttons keep their
        // meaning.
        QTest::newRow("All") << int(Buttons::YesNoCancelAll) << int(QMessageBox::YesToAll)
                             << int(tarnel::Answer::All);
        QTest::newRow("No of the overwrite question")
            << int(Buttons::YesNoCancelAll) << int(QMessageBox::No) << int(tarnel::Answer::No);
        QTest::newRow("Escape at the overwrite question")
            << int(Buttons::YesNoCancelAll) << -1 << int(tarnel::Answer::Cancel);
        QTest::newRow("Escape with Cancel")
            << int(Buttons::YesNoCancel) << -1 << int(tarnel::Answer::Cancel);
        // Escape gives the most careful answer the box offers: Cancel where there is one,
        // otherwise No, and Ok where that is the only button.
        QTest::newRow("Escape with No") << int(Buttons::YesNo) << -1 << int(tarnel::Answer::No);
        QTest::newRow("Escape with Ok") << int(Buttons::Ok) << -1 << int(tarnel::Answer::Ok);
        QTest::newRow("OK of OK, Cancel")
            << int(Buttons::OkCancel) << int(QMessageBox::Ok) << int(tarnel::Answer::Ok);
    }

    void messageBoxAnswers() {
        QFETCH(int, buttons);
        QFETCH(int, press);
        QFETCH(int, answer);
        f->dialogs.Expect(QStringLiteral("MessageBox"), [press](QDialog& dialog) {
            auto& box = static_cast<QMessageBox&>(dialog);
            if (press < 0) {
                // Escape closes the box by itself, so the script returns without looking for a
                // button; -1 is no button value.
                QTest::keyClick(&box, Qt::Key_Escape);
                return;
            }
            QAbstractButton* button = MessageBoxButton(box, QMessageBox::StandardButton(press));
            QVERIFY(button != nullptr);
            if (press == QMessageBox::YesToAll) {
                // Qt's own caption for this button is a longer one, so the host has to set "&All"
                // itself.
                QCOMPARE(button->text(), QStringLiteral("&All"));
            }
            button->click();
        });
        // The call returns only when the box is closed, so the script had to be queued before it.
        // Both sides are compared as int, like the table's columns.
        QCOMPARE(int(f->window->host().MessageBox(MessageKind::Confirmation, Buttons(buttons),
                                                  "Overwrite?")),
                 answer);
    }

  private:
    // Rebuilt by init for each test and row, so clicks, typed text and session changes do not
    // reach the next one.
    std::unique_ptr<GuiFixture> f;
};

}  // namespace tarnel::test

// Supplies main() with the QApplication that widgets need. The generated main_window_test.moc is
// included after it because the class with Q_OBJECT is defined in this .cpp file.
QTEST_MAIN(tarnel::test::MainWindowTest)
#include "app/main_window.h"
#include "host/host.h"
#include "host/line_store.h"
#include "host/session.h"
#include "main_window_test.moc"
#include "scripted_dialogs.h"
