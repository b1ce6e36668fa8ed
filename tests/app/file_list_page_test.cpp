// The Encrypt and Wipe lists: their enabling rules for every source, and Add, Remove, Clear and
// Copy through the real buttons and the program's own file selection dialog.
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <initializer_list>
#include <memory>
#include <string>

#include "app/encrypt_page.h"
#include "app/file_dialog.h"
#include "app/page_controls.h"
#include "app/qt_host.h"
#include "app/qt_text.h"
#include "app/wipe_page.h"
#include "gui_fixture.h"

namespace tarnel::test {

namespace {

// The text must match exactly one line, so a path listed twice fails here. The click goes to the
// viewport, since visualItemRect() gives viewport coordinates and an item view takes its mouse
// events there. Callers make the list's tab current first, so that the line is laid out and can be
// hit. A failed QVERIFY2 leaves only this helper; the caller carries on.
void ClickLine(QListWidget& list, const QString& text, Qt::KeyboardModifiers modifiers = {}) {
    const QList<QListWidgetItem*> found = list.findItems(text, Qt::MatchExactly);
    QVERIFY2(found.size() == 1, qPrintable(text));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, modifiers,
                      list.visualItemRect(found.front()).center());
}

QStringList Lines(const QListWidget& list) {
    QStringList lines;
    for (int i = 0; i < list.count(); ++i) {
        lines.append(list.item(i)->text());
    }
    return lines;
}

// Each value picks a branch of the dialog script in addThroughTheDialog(). The data rows carry it
// as an int, which QFETCH can read without the enum being registered as a meta type.
enum class Chooser {
    OneClicked,
    TwoSelected,
    All,
    Cancel,
    Escape,
    Typed,
    Missing,
    FullPathTyped,
    Filtered,
    EmptyName,
    DoubleClick,
};

}  // namespace

// Qt Test runs the private slots as tests; a slot ending in _data supplies the rows for the slot
// named without that ending. Several tests put paths straight into the session's lists, refresh
// the page through the host and then compare what the widgets show.
class FileListPageTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs before each test function and each data row. The three plain files hold 5, 7 and 11
    // bytes, so every choice among them has its own total: a.txt with c.dat gives 16, a.txt with
    // b.TXT gives 12, all three give 23. The hidden file and the one in sub must stay out of the
    // dialog's first listing.
    void init() {
        f = std::make_unique<GuiFixture>();
        f->Write(QStringLiteral("a.txt"), "aaaaa");
        f->Write(QStringLiteral("b.TXT"), "bbbbbbb");
        f->Write(QStringLiteral("c.dat"), "ccccccccccc");
        f->Write(QStringLiteral(".hidden"), "h");
        f->Write(QStringLiteral("sub/inner.txt"), "iii");
    }
    // Unused() has to be read before reset(), which destroys the dialogs object along with the
    // fixture. Any text it returns fails the row and is printed as the reason.
    void cleanup() {
        QVERIFY2(f->dialogs.Unused().isEmpty(), qPrintable(f->dialogs.Unused()));
        f.reset();
    }

    // The sources are combo box indices set one after another, so {1, 0} leaves the list and comes
    // back to it. Of the files, the first is a.txt and a second is c.dat.
    void encryptSourceRules_data() {
        QTest::addColumn<QList<int>>("sources");
        QTest::addColumn<int>("files");
        QTest::addColumn<bool>("selectFirst");
        QTest::addColumn<QString>("buttons");  // Add Remove Clear Encrypt, 1 = enabled
        QTest::addColumn<bool>("grey");
        QTest::newRow("file list, empty") << QList<int>{0} << 0 << false << "1000" << false;
        QTest::newRow("file list, two files") << QList<int>{0} << 2 << false << "1011" << false;
        QTest::newRow("file list, one selected") << QList<int>{0} << 2 << true << "1111" << false;
        // With source 1, Encrypt is enabled though the list is empty, while the list's own three
        // buttons are off and its colours turn grey.
        QTest::newRow("editor, empty") << QList<int>{1} << 0 << false << "0001" << true;
        // A selected line must not enable Remove while the list is out of use.
        QTest::newRow("clipboard, selected") << QList<int>{2} << 2 << true << "0001" << true;
        QTest::newRow("editor, back to the empty list")
            << QList<int>{1, 0} << 0 << false << "1000" << false;
        // The line selected before the switch counts again afterwards, hence Remove is enabled as
        // well.
        QTest::newRow("clipboard, back to the list")
            << QList<int>{2, 0} << 2 << true << "1111" << false;
    }

    void encryptSourceRules() {
        QFETCH(QList<int>, sources);
        QFETCH(int, files);
        QFETCH(bool, selectFirst);
        QFETCH(QString, buttons);
        QFETCH(bool, grey);
        EncryptPage& page = *f->window->encryptPage;
        for (int i = 0; i < files; ++i) {
            f->session.encryptList.Add(PathFromQString(f->Path(i == 0 ? "a.txt" : "c.dat")));
        }
        // The paths went straight into the session's list and not through the Add button, so the
        // page is told to show them before a line can be clicked.
        f->window->host().refreshListSummary(FileListId::Encrypt);
        if (selectFirst) {
            f->window->TabbedNotebook1->setCurrentIndex(kEncryptPageIndex);
            ClickLine(*page.EncryptListBox, f->Path(QStringLiteral("a.txt")));
        }
        // The indices are applied after the selection, so the row with {2, 0} checks that the
        // selection survives the switch.
        for (int source : sources) {
            page.EncryptSourceCB->setCurrentIndex(source);
        }
        // QString::number() turns each bool into 0 or 1, so one comparison covers four buttons and
        // a failure prints the whole pattern, for example 1011 against 1111.
        const QString shown = QString::number(page.EncryptAddBtn->isEnabled()) +
                              QString::number(page.EncryptRemoveBtn->isEnabled()) +
                              QString::number(page.EncryptClearBtn->isEnabled()) +
                              QString::number(page.EncryptEncryptBtn->isEnabled());
        QCOMPARE(shown, buttons);
        QCOMPARE(TextColour(*page.EncryptListBox), grey ? kGrey : kNavy);
        QCOMPARE(TextColour(*page.EncryptLabel), grey ? kGrey : kBlack);
        // The list and its totals are kept whatever the source.
        QCOMPARE(page.EncryptListBox->count(), files);
    }

    // Sources 0 and 1 work on the list, 2 and 3 do not. For the first two, Copy follows the
    // encrypt list, and Clear and Wipe follow the wipe list: one encrypt file and two wipe files
    // give 11011, with Remove off because nothing is selected.
    void wipeSourceRules_data() {
        QTest::addColumn<QList<int>>("sources");
        QTest::addColumn<int>("encryptFiles");
        QTest::addColumn<int>("wipeFiles");
        QTest::addColumn<QString>("buttons");  // Copy Add Remove Clear Wipe
        QTest::addColumn<bool>("grey");
        QTest::newRow("files in list, all empty") << QList<int>{0} << 0 << 0 << "01000" << false;
        QTest::newRow("slack in list, encrypt list full")
            << QList<int>{1} << 1 << 0 << "11000" << false;
        QTest::newRow("files in list, both lists") << QList<int>{0} << 1 << 2 << "11011" << false;
        // Files in both lists make no difference for source 2: Wipe alone is enabled.
        QTest::newRow("slack on drive") << QList<int>{2} << 1 << 2 << "00001" << true;
        QTest::newRow("free drive space, empty lists")
            << QList<int>{3} << 0 << 0 << "00001" << true;
        QTest::newRow("slack on drive, back to files in list")
            << QList<int>{2, 0} << 1 << 2 << "11011" << false;
        // Coming back must work the rules out from the lists as they are, so Copy stays off here,
        // while the row above ends with it on.
        QTest::newRow("free space, back, encrypt list empty")
            << QList<int>{3, 1} << 0 << 0 << "01000" << false;
    }

    void wipeSourceRules() {
        QFETCH(QList<int>, sources);
        QFETCH(int, encryptFiles);
        QFETCH(int, wipeFiles);
        QFETCH(QString, buttons);
        QFETCH(bool, grey);
        WipePage& page = *f->window->wipePage;
        for (int i = 0; i < encryptFiles; ++i) {
            f->session.encryptList.Add(PathFromQString(f->Path(QStringLiteral("a.txt"))));
        }
        // The same path is added each time, which will do because the expected buttons depend only
        // on whether a list is empty.
        for (int i = 0; i < wipeFiles; ++i) {
            f->session.wipeList.Add(PathFromQString(f->Path(QStringLiteral("b.TXT"))));
        }
        // Both lists are refreshed, as Copy on this page depends on the encrypt list while Clear
        // and Wipe depend on the wipe list.
        f->window->host().refreshListSummary(FileListId::Encrypt);
        f->window->host().refreshListSummary(FileListId::Wipe);
        for (int source : sources) {
            page.WipeSourceCB->setCurrentIndex(source);
        }
        QString shown;
        // The order must stay that of the digits in the buttons column, or a digit would be
        // checked against the wrong button.
        for (const QToolButton* button : {page.WipeCopyBtn, page.WipeAddBtn, page.WipeRemoveBtn,
                                          page.WipeClearBtn, page.WipeWipeBtn}) {
            shown += QString::number(button->isEnabled());
        }
        QCOMPARE(shown, buttons);
        // Help sits outside the digit pattern because it has to be enabled in every row.
        QVERIFY(page.WipeHelpBtn->isEnabled());
        QCOMPARE(TextColour(*page.WipeListBox), grey ? kGrey : kPurple);
        QCOMPARE(TextColour(*page.WipeLabel), grey ? kGrey : kBlack);
    }

    // The encrypt list holds a file at both checks, so what differs is the wipe source. With
    // source 2 a refresh of the encrypt list must not switch Copy on; with source 1 Copy must be
    // on.
    void encryptListChangesCopyOnlyWhileTheWipeListIsInUse() {
        f->window->wipePage->WipeSourceCB->setCurrentIndex(2);
        f->session.encryptList.Add(PathFromQString(f->Path(QStringLiteral("a.txt"))));
        f->window->host().refreshListSummary(FileListId::Encrypt);
        QVERIFY(!f->window->wipePage->WipeCopyBtn->isEnabled());
        f->window->wipePage->WipeSourceCB->setCurrentIndex(1);
        f->window->host().refreshListSummary(FileListId::Encrypt);
        QVERIFY(f->window->wipePage->WipeCopyBtn->isEnabled());
    }

    // Selecting a line and having Remove enabled are separate things. The click made at source 1
    // does select the line, but Remove comes on only with the change back to source 0.
    void clickEnablesRemoveOnlyWhileInUse() {
        EncryptPage& page = *f->window->encryptPage;
        f->window->TabbedNotebook1->setCurrentIndex(kEncryptPageIndex);
        f->session.encryptList.Add(PathFromQString(f->Path(QStringLiteral("a.txt"))));
        f->window->host().refreshListSummary(FileListId::Encrypt);
        page.EncryptSourceCB->setCurrentIndex(1);
        ClickLine(*page.EncryptListBox, f->Path(QStringLiteral("a.txt")));
        QVERIFY(!page.EncryptRemoveBtn->isEnabled());
        page.EncryptSourceCB->setCurrentIndex(0);
        QVERIFY(page.EncryptRemoveBtn->isEnabled());
        // Ctrl with a click toggles the line, so the only selected one is dropped and Remove goes
        // off again.
        ClickLine(*page.EncryptListBox, f->Path(QStringLiteral("a.txt")), Qt::ControlModifier);
        QVERIFY(!page.EncryptRemoveBtn->isEnabled());
    }

    // The added column lists names within the scratch directory, and error holds the end of the
    // expected message; an empty error means no message box. The totals follow from the file
    // sizes: a.txt and b.TXT give 5 + 7 = 12 bytes.
    void addThroughTheDialog_data() {
        QTest::addColumn<int>("chooser");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("error");
        QTest::newRow("one clicked file")
            << int(Chooser::OneClicked) << QStringList{"a.txt"} << "1 file, 5 bytes"
            << "";
        QTest::newRow("two selected")
            << int(Chooser::TwoSelected) << QStringList{"a.txt", "c.dat"} << "2 files, 16 bytes"
            << "";
        QTest::newRow("all") << int(Chooser::All) << QStringList{"a.txt", "b.TXT", "c.dat"}
                             << "3 files, 23 bytes"
                             << "";
        QTest::newRow("cancel") << int(Chooser::Cancel) << QStringList{} << "0 files, 0 bytes"
                                << "";
        QTest::newRow("escape") << int(Chooser::Escape) << QStringList{} << "0 files, 0 bytes"
                                << "";
        QTest::newRow("typed name")
            << int(Chooser::Typed) << QStringList{"c.dat"} << "1 file, 11 bytes"
            << "";
        QTest::newRow("missing file")
            << int(Chooser::Missing) << QStringList{} << "0 files, 0 bytes"
            << "/nothere.txt does not exist.";
        QTest::newRow("full path typed")
            << int(Chooser::FullPathTyped) << QStringList{} << "0 files, 0 bytes"
            << "/a.txt does not exist.";
        QTest::newRow("*.txt filters the dialog")
            << int(Chooser::Filtered) << QStringList{"a.txt", "b.TXT"} << "2 files, 12 bytes"
            << "";
        QTest::newRow("empty name box")
            << int(Chooser::EmptyName) << QStringList{} << "0 files, 0 bytes"
            << "";
        QTest::newRow("double click")
            << int(Chooser::DoubleClick) << QStringList{"b.TXT"} << "1 file, 7 bytes"
            << "";
    }

    // The dialog script and, if needed, the answer to the message box are queued before Add is
    // clicked, because the dialogs run inside that click. Capturing by reference works for the
    // same reason: the script runs while this function's locals still exist.
    void addThroughTheDialog() {
        QFETCH(int, chooser);
        QFETCH(QStringList, added);
        QFETCH(QString, summary);
        QFETCH(QString, error);
        const QString dir = f->scratch.path();
        f->window->TabbedNotebook1->setCurrentIndex(kEncryptPageIndex);
        f->dialogs.Expect(QStringLiteral("TFileDialog1"), [&](QDialog& dialog) {
            auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("Edit1"));
            auto* list = dialog.findChild<QListWidget*>(QStringLiteral("FileListBox1"));
            auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("BitBtn1"));
            auto* all = dialog.findChild<QPushButton*>(QStringLiteral("BitBtn2"));
            auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("BitBtn3"));
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Select files to encrypt"));
            QCOMPARE(edit->text(), QStringLiteral("*.*"));
            QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("Label4"))->toolTip(), dir);
            // Neither .hidden nor the directory sub may appear, even under the mask *.*.
            QCOMPARE(Lines(*list), (QStringList{"a.txt", "b.TXT", "c.dat"}));
            // The edit box has the focus from the start, so a name can be typed without a click.
            QVERIFY(dialog.focusWidget() == edit);
            switch (Chooser(chooser)) {
                case Chooser::OneClicked:
                    ClickLine(*list, QStringLiteral("a.txt"));
                    QCOMPARE(edit->text(), QStringLiteral("a.txt"));
                    QTest::mouseClick(ok, Qt::LeftButton);
                    break;
                case Chooser::TwoSelected:
                    ClickLine(*list, QStringLiteral("a.txt"));
                    ClickLine(*list, QStringLiteral("c.dat"), Qt::ControlModifier);
                    // With several files selected the edit box shows a count in place of a name,
                    // so OK has to go by the selected lines and not by this text.
                    QCOMPARE(edit->text(), QStringLiteral("2 of 3 files selected"));
                    QTest::mouseClick(ok, Qt::LeftButton);
                    break;
                case Chooser::All:
                    QTest::mouseClick(all, Qt::LeftButton);
                    QCOMPARE(edit->text(), QStringLiteral("3 of 3 files selected"));
                    QTest::mouseClick(ok, Qt::LeftButton);
                    break;
                // A line is clicked first so that there is a choice to throw away; Cancel must
                // empty the edit box and leave the page's list as it was.
                case Chooser::Cancel:
                    ClickLine(*list, QStringLiteral("a.txt"));
                    QTest::mouseClick(cancel, Qt::LeftButton);
                    QCOMPARE(edit->text(), QString());
                    break;
                case Chooser::Escape:
                    QTest::keyClick(&dialog, Qt::Key_Escape);
                    break;
                // Return in the edit box does the work of OK. The box is cleared first, since
                // typing would otherwise mix with the *.* that the dialog opens with.
                case Chooser::Typed:
                case Chooser::Missing:
                case Chooser::FullPathTyped:
                    edit->clear();
                    QTest::keyClicks(edit, chooser == int(Chooser::Typed) ? QString("c.dat")
                                           : chooser == int(Chooser::Missing)
                                               ? QString("nothere.txt")
                                               : dir + "/a.txt");
                    QTest::keyClick(edit, Qt::Key_Return);
                    break;
                // A mask does not close the dialog. The first OK only narrows the list to the two
                // matches, b.TXT included because case is ignored. The All button then selects
                // within the narrowed list, hence 2 of 2, and the second OK accepts them.
                case Chooser::Filtered:
                    edit->clear();
                    QTest::keyClicks(edit, QStringLiteral("*.txt"));
                    QTest::mouseClick(ok, Qt::LeftButton);
                    QVERIFY(dialog.isVisible());
                    QCOMPARE(Lines(*list), (QStringList{"a.txt", "b.TXT"}));
                    QCOMPARE(edit->text(), QStringLiteral("*.txt"));
                    QTest::mouseClick(all, Qt::LeftButton);
                    QCOMPARE(edit->text(), QStringLiteral("2 of 2 files selected"));
                    QTest::mouseClick(ok, Qt::LeftButton);
                    break;
                // OK on an empty box puts *.* back and leaves the dialog open, so Cancel is needed
                // to end it.
                case Chooser::EmptyName:
                    edit->clear();
                    QTest::mouseClick(ok, Qt::LeftButton);
                    QVERIFY(dialog.isVisible());
                    QCOMPARE(edit->text(), QStringLiteral("*.*"));
                    QTest::mouseClick(cancel, Qt::LeftButton);
                    break;
                // The double click alone accepts the file and ends the dialog; OK is not pressed.
                case Chooser::DoubleClick: {
                    const QListWidgetItem* item =
                        list->findItems("b.TXT", Qt::MatchExactly).front();
                    const QPoint centre = list->visualItemRect(item).center();
                    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
                    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
                    break;
                }
            }
        });
        // With a full path the directory appears twice in the message. If dir is /tmp/x, the
        // expected text is "/tmp/x//tmp/x/a.txt does not exist.", while the missing name gives
        // "/tmp/x/nothere.txt does not exist."
        if (!error.isEmpty()) {
            // A full path is joined to the directory like any typed name.
            const QString typed =
                chooser == int(Chooser::Missing) ? QString() : QLatin1Char('/') + dir;
            f->dialogs.Expect(QStringLiteral("MessageBox"),
                              AnswerBox(QMessageBox::Ok, dir + typed + error));
        }
        QTest::mouseClick(f->Find<QToolButton>(QStringLiteral("EncryptAddBtn")), Qt::LeftButton);
        QStringList expected;
        for (const QString& name : added) {
            expected.append(dir + QLatin1Char('/') + name);
        }
        QCOMPARE(Lines(*f->window->encryptPage->EncryptListBox), expected);
        QCOMPARE(f->window->encryptPage->EncryptLabel->text(), summary);
        // The list is the source here and starts empty, so Encrypt is enabled exactly when
        // something was added.
        QCOMPARE(f->window->encryptPage->EncryptEncryptBtn->isEnabled(), !added.isEmpty());
        // One dialog for the choice of files and one more for an expected message; a further box
        // would raise the count.
        QCOMPARE(f->dialogs.shown.size(), error.isEmpty() ? 1 : 2);
    }

    // The file is taken from sub and not from the directory the dialog opens in, so its path in
    // the wipe list must contain sub.
    void dialogWalksDirectoriesAndLeavesLastDirectory() {
        const QString sub = f->Path(QStringLiteral("sub"));
        f->window->TabbedNotebook1->setCurrentIndex(kWipePageIndex);
        f->dialogs.Expect(QStringLiteral("TFileDialog1"), [&](QDialog& dialog) {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Select files to wipe"));
            auto* directories = dialog.findChild<QListWidget*>(QStringLiteral("DirectoryListBox1"));
            auto* list = dialog.findChild<QListWidget*>(QStringLiteral("FileListBox1"));
            QListWidgetItem* subItem = nullptr;
            for (int i = 0; i < directories->count(); ++i) {
                // The text is trimmed before the comparison, so blanks around a directory name do
                // not hide the match.
                if (directories->item(i)->text().trimmed() == QStringLiteral("sub")) {
                    subItem = directories->item(i);
                }
            }
            QVERIFY(subItem != nullptr);
            // The signal is emitted directly because it depends on the platform's style whether
            // one click or two activate an item.
            emit directories->itemActivated(subItem);
            QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("Label4"))->toolTip(), sub);
            QCOMPARE(Lines(*list), QStringList{"inner.txt"});
            ClickLine(*list, QStringLiteral("inner.txt"));
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("BitBtn1")),
                              Qt::LeftButton);
        });
        QTest::mouseClick(f->Find<QToolButton>(QStringLiteral("WipeAddBtn")), Qt::LeftButton);
        QCOMPARE(Lines(*f->window->wipePage->WipeListBox), QStringList{sub + "/inner.txt"});
        QCOMPARE(f->window->wipePage->WipeLabel->text(), QStringLiteral("1 file, 3 bytes"));
        QVERIFY(f->window->wipePage->WipeWipeBtn->isEnabled());
        // Choosing a file leaves its directory in the session. The same field decides where the
        // dialog opens, which the tests below use by setting it by hand.
        QCOMPARE(f->session.lastDirectory, PathFromQString(sub));
    }

    void theThousandthFileEndsAdding() {
        for (int i = 0; i < 1003; ++i) {
            // The number is padded to four digits, f0000 to f1002, so that name order and number
            // order agree and the line at index 999 is f0999. One byte per file makes the byte
            // total equal the count.
            f->Write(QStringLiteral("many/f%1").arg(i, 4, 10, QLatin1Char('0')), "x");
        }
        f->session.lastDirectory = PathFromQString(f->Path(QStringLiteral("many")));
        f->dialogs.Expect(QStringLiteral("TFileDialog1"), [](QDialog& dialog) {
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("BitBtn2")),
                              Qt::LeftButton);
            // The dialog lets more files be selected than the list can take; the limit applies
            // only after OK.
            QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("Edit1"))->text(),
                     QStringLiteral("1003 of 1003 files selected"));
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("BitBtn1")),
                              Qt::LeftButton);
        });
        const Script limit =
            AnswerBox(QMessageBox::Ok, QStringLiteral("1000 file limit has been reached."));
        // One answer is queued although three files are left over: adding stops at the limit with
        // a single message instead of one for each refused file.
        f->dialogs.Expect(QStringLiteral("MessageBox"), limit);
        auto* add = f->Find<QToolButton>(QStringLiteral("EncryptAddBtn"));
        QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(f->window->encryptPage->EncryptListBox->count(), 1000);
        QCOMPARE(f->window->encryptPage->EncryptLabel->text(),
                 QStringLiteral("1000 files, 1000 bytes"));
        QCOMPARE(f->window->encryptPage->EncryptListBox->item(999)->text(),
                 f->Path(QStringLiteral("many/f0999")));

        // A later Add while the list is full says it again and adds nothing.
        f->dialogs.Expect(QStringLiteral("TFileDialog1"), [](QDialog& dialog) {
            auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("Edit1"));
            // The list holds f0000 to f0999, so f1002 is a new and existing file, and the limit
            // alone keeps it out.
            edit->setText(QStringLiteral("f1002"));
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("BitBtn1")),
                              Qt::LeftButton);
        });
        f->dialogs.Expect(QStringLiteral("MessageBox"), limit);
        QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(f->window->encryptPage->EncryptListBox->count(), 1000);
    }

    // The edit box reads "0 of 0 files selected" when OK is pressed, and that text must not be
    // taken for a file name. No message box is scripted, as none is expected.
    void allOnAnEmptyDirectoryAddsNothing() {
        // Write() would put a file into the directory, so the empty one is made directly.
        QDir().mkpath(f->Path(QStringLiteral("empty")));
        f->session.lastDirectory = PathFromQString(f->Path(QStringLiteral("empty")));
        f->dialogs.Expect(QStringLiteral("TFileDialog1"), [](QDialog& dialog) {
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("BitBtn2")),
                              Qt::LeftButton);
            QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("Edit1"))->text(),
                     QStringLiteral("0 of 0 files selected"));
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("BitBtn1")),
                              Qt::LeftButton);
        });
        QTest::mouseClick(f->Find<QToolButton>(QStringLiteral("EncryptAddBtn")), Qt::LeftButton);
        QCOMPARE(f->window->encryptPage->EncryptLabel->text(), QStringLiteral("0 files, 0 bytes"));
        QVERIFY(!f->window->encryptPage->EncryptClearBtn->isEnabled());
    }

    void removeClearAndCopy() {
        EncryptPage& page = *f->window->encryptPage;
        const std::string a = PathFromQString(f->Path(QStringLiteral("a.txt")));
        const std::string c = PathFromQString(f->Path(QStringLiteral("c.dat")));
        f->session.encryptList.Add(a);
        f->session.encryptList.Add(c);
        // The list keeps duplicates: a.txt counts twice, which gives 5 + 11 + 5 = 21 bytes.
        f->session.encryptList.Add(a);
        f->window->host().refreshListSummary(FileListId::Encrypt);
        QCOMPARE(page.EncryptLabel->text(), QStringLiteral("3 files, 21 bytes"));
        f->window->TabbedNotebook1->setCurrentIndex(kEncryptPageIndex);
        // ClickLine() would fail here, as two lines have the same text, so the first is clicked by
        // its position.
        QTest::mouseClick(
            page.EncryptListBox->viewport(), Qt::LeftButton, {},
            page.EncryptListBox->visualItemRect(page.EncryptListBox->item(0)).center());
        QTest::mouseClick(page.EncryptRemoveBtn, Qt::LeftButton);
        // The comparison demands a.txt, then c.dat, although the first line was the one clicked.
        // Of two equal paths it is thus the later entry that goes, and the order of the rest is
        // kept.
        QCOMPARE(Lines(*page.EncryptListBox), (QStringList{PathToQString(a), PathToQString(c)}));
        QCOMPARE(page.EncryptLabel->text(), QStringLiteral("2 files, 16 bytes"));
        QVERIFY(!page.EncryptRemoveBtn->isEnabled());

        WipePage& wipe = *f->window->wipePage;
        QVERIFY(wipe.WipeCopyBtn->isEnabled());
        // This entry gives Copy something to replace. If Copy appended instead, the wipe list
        // would end with three lines and 7 + 16 = 23 bytes.
        f->session.wipeList.Add(PathFromQString(f->Path(QStringLiteral("b.TXT"))));
        QTest::mouseClick(wipe.WipeCopyBtn, Qt::LeftButton);
        QCOMPARE(Lines(*wipe.WipeListBox), Lines(*page.EncryptListBox));
        QCOMPARE(wipe.WipeLabel->text(), QStringLiteral("2 files, 16 bytes"));
        QVERIFY(wipe.WipeClearBtn->isEnabled());
        QVERIFY(wipe.WipeWipeBtn->isEnabled());

        // Clearing the encrypt list also reaches the other page: Copy there has nothing left to
        // take and must go off.
        QTest::mouseClick(page.EncryptClearBtn, Qt::LeftButton);
        QCOMPARE(page.EncryptListBox->count(), 0);
        QCOMPARE(page.EncryptLabel->text(), QStringLiteral("0 files, 0 bytes"));
        QVERIFY(!page.EncryptClearBtn->isEnabled());
        QVERIFY(!page.EncryptEncryptBtn->isEnabled());
        QVERIFY(!wipe.WipeCopyBtn->isEnabled());
        QTest::mouseClick(wipe.WipeClearBtn, Qt::LeftButton);
        QCOMPARE(wipe.WipeLabel->text(), QStringLiteral("0 files, 0 bytes"));
        QVERIFY(!wipe.WipeWipeBtn->isEnabled());
    }

    void maskMatching_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<bool>("matches");
        // Read literally, *.* would ask for a dot in the name, yet it has to match README too.
        QTest::newRow("*.* without a dot") << "README"
                                           << "*.*" << true;
        QTest::newRow("case") << "LETTER.TXT"
                              << "*.txt" << true;
        QTest::newRow("other extension") << "letter.doc"
                                         << "*.txt" << false;
        QTest::newRow("question mark") << "a1.trn"
                                       << "a?.trn" << true;
        // A semicolon separates masks, and it is enough that one of them matches.
        QTest::newRow("two patterns") << "x.t01"
                                      << "*.trn;*.t01" << true;
        // The mask must cover the name to its end; .txt in the middle does not count.
        QTest::newRow("whole name only") << "a.txt.bak"
                                         << "*.txt" << false;
    }

    void maskMatching() {
        QFETCH(QString, name);
        QFETCH(QString, mask);
        QFETCH(bool, matches);
        QCOMPARE(TFileDialog1::MatchesMask(name, mask), matches);
    }

  private:
    // Held by pointer so that init() and cleanup() can give each data row a new scratch directory,
    // session and window.
    std::unique_ptr<GuiFixture> f;
};

}  // namespace tarnel::test

// Supplies main() and the application object, without which no widget could be created.
QTEST_MAIN(tarnel::test::FileListPageTest)
#include "app/main_window.h"
#include "file_list_page_test.moc"
#include "host/file_list.h"
#include "host/session.h"
#include "scripted_dialogs.h"
