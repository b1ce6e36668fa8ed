// The jobs through the real window: encrypt two files to a binary file and to the editor, open
// and decrypt both through the Decrypt page, the split offer, Cancel during a job, the archive
// named on the command line, and the Wipe button.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "app/decrypt_page.h"
#include "app/editor_page.h"
#include "app/encrypt_page.h"
#include "app/progress_dialogs.h"
#include "app/qt_host.h"
#include "app/qt_text.h"
#include "app/wipe_page.h"
#include "gui_fixture.h"

namespace tarnel::test {

namespace {

// Runs complete encrypt, decrypt, split, cancel and wipe jobs by clicking the window's buttons,
// with the modal dialogs answered by scripts queued beforehand. A script has to be queued with
// Expect before the click that opens its dialog, because that click returns only when the whole
// job is over. AddSources fills the encrypt list and EncryptToBinary works on that list, so they
// are called in this order. The plain bytes kept in the test object are then compared with what
// decryption wrote to disk.
const QString kPassword = QStringLiteral("correct horse");

// Finds the button by object name, which also serves as the failure message. A disabled widget
// ignores mouse events, so the enabled state is checked first; otherwise a test would fail later,
// at some missing result.
void Click(const GuiFixture& f, const char* button) {
    auto* target = f.Find<QToolButton>(QString::fromLatin1(button));
    QVERIFY2(target != nullptr && target->isEnabled(), button);
    QTest::mouseClick(target, Qt::LeftButton);
}

// Takes the part of each row before its first space, so a row that starts "alpha.txt 20000" gives
// "alpha.txt". This suits names without spaces, such as the two sources used here.
QStringList EntryNames(const QListWidget& list) {
    QStringList names;
    for (int i = 0; i < list.count(); ++i) {
        names.append(list.item(i)->text().section(QLatin1Char(' '), 0, 0));
    }
    return names;
}

// The ways to stop a job. The data table carries them as int, so the enum needs no registration
// with Qt's meta-type system.
enum class CancelWay { Button, Escape, CloseGauge, CloseMainWindow };

}  // namespace

// Qt Test calls init and cleanup around each test function and each data row, so no window,
// session or scratch directory is carried from one to the next. Q_OBJECT in a .cpp file is why
// jobs_test.moc is included at the end.
class JobsTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        // The fixture must exist before Write and Path can be used, since both work in its scratch
        // directory.
        f = std::make_unique<GuiFixture>();
        alpha = SampleBytes(20000, 1);
        beta = SampleBytes(9000, 2);
        f->Write(QStringLiteral("src/alpha.txt"), alpha);
        f->Write(QStringLiteral("src/beta.bin"), beta);
        // The folder is made here because the archives are saved into it. It starts empty, and the
        // cancel test relies on that when it lists the files left there.
        QDir().mkpath(f->Path(QStringLiteral("out")));
    }
    void cleanup() {
        // A script left over means that an expected dialog never opened, which fails the test even
        // if its own checks passed.
        QVERIFY2(f->dialogs.Unused().isEmpty(), qPrintable(f->dialogs.Unused()));
        QVERIFY(!f->session.JobRunning());
        f.reset();
    }

    void encryptTwoFilesToABinaryFileAndDecryptThem() {
        AddSources();
        EncryptToBinary(QStringLiteral("out/two.trn"));
        QVERIFY(f->Read(QStringLiteral("out/two.trn")).startsWith("TRNX"));
        QVERIFY(!f->window->gauge->isVisible());
        QVERIFY(f->window->TabbedNotebook1->isEnabled());

        // The second half reads the archive back in the same window, so it also shows that the
        // Decrypt page works right after an encryption.
        DecryptPage& page = *f->window->decryptPage;
        f->window->TabbedNotebook1->setCurrentIndex(kDecryptPageIndex);
        // ChooseFile returns a script. Calling it at once with the dialog lets this lambda check
        // the title first and then choose the file.
        f->dialogs.Expect(QStringLiteral("OpenDialog"), [&](QDialog& dialog) {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Select a TRN file to decrypt"));
            ChooseFile(f->Path(QStringLiteral("out/two.trn")))(dialog);
        });
        Click(*f, "DecryptOpenBtn");
        QCOMPARE(EntryNames(*page.DecryptListBox), (QStringList{"alpha.txt", "beta.bin"}));
        QVERIFY(page.DecryptLabel->text().contains(QStringLiteral("TWO.TRN")));
        QVERIFY(page.DecryptSelectBtn->isEnabled());
        QVERIFY(page.DecryptCloseBtn->isEnabled());
        // An open archive alone is not enough for Decrypt: the button stays disabled until entries
        // are selected, which the next click does.
        QVERIFY(!page.DecryptDecryptBtn->isEnabled());

        Click(*f, "DecryptSelectBtn");
        QVERIFY(page.DecryptListBox->item(0)->isSelected());
        QVERIFY(page.DecryptListBox->item(1)->isSelected());
        // The password dialog comes before the closing message, and both must be queued before the
        // Decrypt click.
        f->dialogs.Expect(QStringLiteral("TPassword2"), [](QDialog& dialog) {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("TWO.TRN"));
            QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("CSLabel"))->text(),
                     QStringLiteral("Case sensitivity is ON"));
            DecryptPasswordScript(kPassword)(dialog);
        });
        f->dialogs.Expect(QStringLiteral("MessageBox"),
                          AnswerBox(QMessageBox::Ok, QStringLiteral("2 files decrypted.")));
        Click(*f, "DecryptDecryptBtn");
        // The decrypted copies are expected beside the archive in out/, so the sources in src/
        // cannot be mistaken for them.
        QCOMPARE(f->Read(QStringLiteral("out/alpha.txt")), alpha);
        QCOMPARE(f->Read(QStringLiteral("out/beta.bin")), beta);

        Click(*f, "DecryptCloseBtn");
        // Close brings the page back to its starting state: empty list, starting label, and Close
        // itself disabled.
        QCOMPARE(page.DecryptListBox->count(), 0);
        QCOMPARE(page.DecryptLabel->text(), QStringLiteral("No file selected"));
        QVERIFY(!page.DecryptCloseBtn->isEnabled());
    }

    void encryptToTheEditorAndDecryptFromIt() {
        AddSources();
        EncryptPage& encrypt = *f->window->encryptPage;
        // Index 3 is "Editor" in the target list, and index 1 of the algorithms is Blowfish. A
        // change in the order of either list breaks this test.
        encrypt.EncryptTargetCB->setCurrentIndex(3);
        encrypt.EncryptAlgorithmCB->setCurrentIndex(1);
        encrypt.EncryptCompression->setChecked(true);
        // Encrypted headers change the way back: no file name may be readable in the text, and the
        // password is asked when the source is opened, not when it is decrypted.
        encrypt.EncryptHeaders->setChecked(true);
        f->dialogs.Expect(QStringLiteral("TPasswordDlg"), EncryptPasswordScript(kPassword));
        f->dialogs.Expect(
            QStringLiteral("MessageBox"),
            AnswerBox(QMessageBox::Ok,
                      QStringLiteral("2 files encrypted to Editor with the Blowfish algorithm.")));
        Click(*f, "EncryptEncryptBtn");
        const QStringList armour = f->window->editorPage->Paragraphs();
        QVERIFY(armour.contains(QStringLiteral("Begin TRNX04")));
        // The paragraphs are joined so that one search covers the whole text.
        QVERIFY(!armour.join(QLatin1Char('\n')).contains(QStringLiteral("alpha")));
        QCOMPARE(f->Find<QLabel>(QStringLiteral("EditorPanel3"))->text(),
                 QStringLiteral("message.trn"));
        QCOMPARE(f->Find<QLabel>(QStringLiteral("EditorPanel4"))->text(),
                 QStringLiteral("modified"));

        DecryptPage& page = *f->window->decryptPage;
        page.DecryptSourceCB->setCurrentIndex(1);
        f->dialogs.Expect(QStringLiteral("MessageBox"),
                          AnswerBox(QMessageBox::Ok, QStringLiteral("Editor headers are encrypted, "
                                                                    "select OK to decrypt.")));
        // This answers the password question of the Open click. The Decrypt click further down has
        // no password script, only one for the closing message.
        f->dialogs.Expect(QStringLiteral("TPassword2"), [](QDialog& dialog) {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Editor"));
            DecryptPasswordScript(kPassword)(dialog);
        });
        Click(*f, "DecryptOpenBtn");
        QCOMPARE(EntryNames(*page.DecryptListBox), (QStringList{"alpha.txt", "beta.bin"}));

        QDir().mkpath(f->Path(QStringLiteral("plain")));
        // With the editor as source there is no archive folder to write to, so the files go to
        // lastDirectory. It still points to src/ from AddSources and must be changed before the
        // Decrypt click.
        f->session.lastDirectory = PathFromQString(f->Path(QStringLiteral("plain")));
        Click(*f, "DecryptSelectBtn");
        f->dialogs.Expect(QStringLiteral("MessageBox"),
                          AnswerBox(QMessageBox::Ok, QStringLiteral("2 files decrypted.")));
        Click(*f, "DecryptDecryptBtn");
        QCOMPARE(f->Read(QStringLiteral("plain/alpha.txt")), alpha);
        QCOMPARE(f->Read(QStringLiteral("plain/beta.bin")), beta);
    }

    void anAsciiFileIsOfferedForSplitting() {
        AddSources();
        f->window->encryptPage->EncryptTargetCB->setCurrentIndex(1);
        f->dialogs.Expect(QStringLiteral("SaveDialog"),
                          ChooseFile(f->Path(QStringLiteral("out/mail.trn"))));
        f->dialogs.Expect(QStringLiteral("TPasswordDlg"), EncryptPasswordScript(kPassword));
        f->dialogs.Expect(
            QStringLiteral("MessageBox"),
            AnswerBox(QMessageBox::Ok,
                      QStringLiteral("2 files encrypted to MAIL.TRN with the PC1 algorithm.")));
        QString question;
        // The matched text is stored in question, because the split script needs the number of
        // lines, which is not known beforehand.
        f->dialogs.Expect(
            QStringLiteral("MessageBox"),
            AnswerMatching(QMessageBox::Yes,
                           QStringLiteral("MAIL\\.TRN contains \\d+ lines of data\\.\n"
                                          "Would you like to split it for e-mail "
                                          "delivery\\?"),
                           &question));
        int dataLines = 0;
        int perFile = 0;
        f->dialogs.Expect(QStringLiteral("TSplitSize"), [&](QDialog& dialog) {
            // The count is the third word: "MAIL.TRN contains 700 lines" gives 700. It can be read
            // only here, since question is filled while the job runs.
            dataLines = question.section(QLatin1Char(' '), 2, 2).toInt();
            auto* edit = dialog.findChild<QSpinBox*>(QStringLiteral("SplitEdit"));
            auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("BitBtn1"));
            QCOMPARE(dialog.windowTitle(), QStringLiteral("ASCII TRN File"));
            // One line less than the total is the largest part size that still gives two files.
            QCOMPARE(edit->maximum(), dataLines - 1);
            QCOMPARE(edit->value(), std::min(dataLines - 1, 750));
            QVERIFY(dialog.focusWidget() == ok);
            // Chosen to give three parts: for 700 lines it is 700 / 3 + 1 = 234, where two parts
            // hold 468 lines, too few, and three hold 702, enough.
            perFile = dataLines / 3 + 1;
            edit->setValue(perFile);
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        QString result;
        f->dialogs.Expect(QStringLiteral("MessageBox"),
                          AnswerMatching(QMessageBox::Ok,
                                         QStringLiteral("MAIL\\.TRN has been split into 3 files\n"
                                                        "with extensions of \\.T01 through \\.T03"),
                                         &result));
        // The encryption, the question and the split all run inside this click, so the local
        // variables the scripts refer to are still alive.
        Click(*f, "EncryptEncryptBtn");
        // Still 0 if the split script never ran, so this also proves that the size dialog was
        // reached.
        QVERIFY(dataLines > 3);
        for (const char* name : {"out/mail.T01", "out/mail.T02", "out/mail.T03"}) {
            QVERIFY2(QFileInfo::exists(f->Path(QString::fromLatin1(name))), name);
        }
        // Together with the loop above, this fixes the number of parts at exactly three.
        QVERIFY(!QFileInfo::exists(f->Path(QStringLiteral("out/mail.T04"))));
        QVERIFY(f->Read(QStringLiteral("out/mail.T01")).contains("Begin TRNX03"));
    }

    void cancellingAJob_data() {
        QTest::addColumn<int>("way");
        QTest::newRow("Cancel button") << int(CancelWay::Button);
        QTest::newRow("Escape in the dialog") << int(CancelWay::Escape);
        QTest::newRow("closing the dialog") << int(CancelWay::CloseGauge);
        QTest::newRow("closing the main window") << int(CancelWay::CloseMainWindow);
    }

    void cancellingAJob() {
        QFETCH(int, way);
        // Replaces the 20000 bytes from init with a larger file, before AddSources puts it in the
        // list, so that there is more work to interrupt.
        f->Write(QStringLiteral("src/alpha.txt"), SampleBytes(300000, 3));
        AddSources();
        TForm1& window = *f->window;
        // These flags are set inside the job and checked after it, once control is back in the
        // test.
        bool disabledDuringTheJob = false;
        bool usableAtOnce = false;
        bool windowStayed = false;
        // With -1 the later comparison fails if the action never ran, since the expected count
        // would then be 0 although dialogs were shown.
        qsizetype dialogsBefore = -1;
        f->dialogs.Expect(QStringLiteral("SaveDialog"),
                          ChooseFile(f->Path(QStringLiteral("out/cancel.trn"))));
        f->dialogs.Expect(QStringLiteral("TPasswordDlg"), [&](QDialog& dialog) {
            // Armed from the password script, the last dialog before the job starts, so the action
            // meets the progress dialog of this job.
            WhenGaugeShown(window, [&] {
                disabledDuringTheJob = !window.TabbedNotebook1->isEnabled();
                switch (CancelWay(way)) {
                    case CancelWay::Button:
                        QTest::mouseClick(
                            window.gauge->findChild<QPushButton*>(QStringLiteral("BitBtn1")),
                            Qt::LeftButton);
                        break;
                    case CancelWay::Escape:
                        QTest::keyClick(window.gauge, Qt::Key_Escape);
                        break;
                    case CancelWay::CloseGauge:
                        window.gauge->close();
                        break;
                    case CancelWay::CloseMainWindow:
                        // close() returns false when the window refuses to close, so true here
                        // means that the window stayed.
                        windowStayed = !window.close();
                        break;
                }
                // Taken straight after the cancel, before control returns to the job: the window
                // must be usable again without waiting for the job to end.
                usableAtOnce = window.TabbedNotebook1->isEnabled() && !window.gauge->isVisible();
                // The job is still winding down: no second one may start.
                dialogsBefore = f->dialogs.shown.size();
                // Called directly and not through Click, because the test does not require the
                // button to be enabled, only that no dialog opens.
                window.encryptPage->EncryptEncryptBtn->click();
                window.encryptPage->EncryptAddBtn->click();
            });
            EncryptPasswordScript(kPassword)(dialog);
        });
        f->dialogs.Expect(QStringLiteral("MessageBox"),
                          AnswerBox(QMessageBox::Ok, QStringLiteral("Encryption cancelled")));
        Click(*f, "EncryptEncryptBtn");
        QVERIFY(disabledDuringTheJob);
        QVERIFY(usableAtOnce);
        QCOMPARE(f->dialogs.shown.size(), dialogsBefore + 1);  // only "Encryption cancelled"
        QVERIFY(f->session.abortFlag);
        QVERIFY(window.isVisible());
        if (way == int(CancelWay::CloseMainWindow)) {
            QVERIFY(windowStayed);
        }
        // Nothing of the binary target is left behind, not even a temporary file.
        QCOMPARE(QDir(f->Path(QStringLiteral("out"))).entryList(QDir::Files), QStringList{});
    }

    void theArchiveOnTheCommandLineOpensAtStart() {
        AddSources();
        EncryptToBinary(QStringLiteral("out/start.trn"));
        f->session.commandLineFile = PathFromQString(f->Path(QStringLiteral("out/start.trn")));
        // The new window shares the session, so its start-up finds the file name set above.
        f->Reopen();
        QCOMPARE(f->window->TabbedNotebook1->currentIndex(), kDecryptPageIndex);
        QCOMPARE(EntryNames(*f->window->decryptPage->DecryptListBox),
                 (QStringList{"alpha.txt", "beta.bin"}));
        // The name is used once: start-up clears it after opening the archive.
        QVERIFY(f->session.commandLineFile.empty());
        // A later Open asks for a file as usual.
        f->dialogs.Expect(QStringLiteral("OpenDialog"), Reject());
        Click(*f, "DecryptOpenBtn");
    }

    void theWipeButtonRunsTheFileWipe() {
        const QString victim = f->Write(QStringLiteral("old/secret.txt"), SampleBytes(5000, 4));
        // The file goes straight into the session's list, past the page. The refresh that follows
        // brings the page up to date; without it, Click could find the Wipe button still disabled.
        f->session.wipeList.Add(PathFromQString(victim));
        f->window->host().refreshListSummary(FileListId::Wipe);
        f->window->TabbedNotebook1->setCurrentIndex(kWipePageIndex);
        f->dialogs.Expect(
            QStringLiteral("MessageBox"),
            AnswerMatching(QMessageBox::Ok,
                           QStringLiteral("WARNING: 1 file in wipe list\\.  All files\n"
                                          "shown will be PERMANENTLY ERASED!\n.*")));
        f->dialogs.Expect(QStringLiteral("MessageBox"),
                          AnswerBox(QMessageBox::Ok, QStringLiteral("1 file wiped.")));
        Click(*f, "WipeWipeBtn");
        QVERIFY(!QFileInfo::exists(victim));
        QCOMPARE(f->window->wipePage->WipeListBox->count(), 0);
        QCOMPARE(f->window->wipePage->WipeLabel->text(), QStringLiteral("0 files, 0 bytes"));
        QVERIFY(!f->window->wipePage->WipeWipeBtn->isEnabled());
    }

    void theWipeButtonWarnsOfOtherHardLinksBeforeTheConfirmation() {
        const QString victim = f->Write(QStringLiteral("old/linked.txt"), SampleBytes(3000, 5));
        const QString other = f->Path(QStringLiteral("old/other-name.txt"));
        // Gives the same file a second name. link returns 0 on success, and both names lie in old/
        // because a hard link cannot cross file systems.
        QCOMPARE(::link(victim.toLocal8Bit().constData(), other.toLocal8Bit().constData()), 0);
        f->session.wipeList.Add(PathFromQString(victim));
        f->window->host().refreshListSummary(FileListId::Wipe);
        f->window->TabbedNotebook1->setCurrentIndex(kWipePageIndex);
        f->dialogs.Expect(QStringLiteral("MessageBox"),
                          AnswerBox(QMessageBox::Ok,
                                    QStringLiteral("WARNING: 1 file in the list has other hard "
                                                   "links.\nThose names stay, as empty files.")));
        // Queued second, as the link warning must come first. Cancel here has to leave both the
        // file and the list entry alone.
        f->dialogs.Expect(QStringLiteral("MessageBox"),
                          AnswerMatching(QMessageBox::Cancel,
                                         QStringLiteral("WARNING: 1 file in wipe list\\..*")));
        Click(*f, "WipeWipeBtn");
        QVERIFY(QFileInfo::exists(victim));
        QCOMPARE(f->window->wipePage->WipeListBox->count(), 1);
    }

  private:
    // Leaves the Encrypt page in front with both sources listed. lastDirectory is set first
    // because the file dialog lists that folder, and it keeps pointing to src/ afterwards.
    void AddSources() {
        f->session.lastDirectory = PathFromQString(f->Path(QStringLiteral("src")));
        f->window->TabbedNotebook1->setCurrentIndex(kEncryptPageIndex);
        f->dialogs.Expect(QStringLiteral("TFileDialog1"), [](QDialog& dialog) {
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("BitBtn2")),
                              Qt::LeftButton);
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("BitBtn1")),
                              Qt::LeftButton);
        });
        Click(*f, "EncryptAddBtn");
        // Exactly the two files from init; another file in src/ would break this count and the "2
        // files" messages.
        QCOMPARE(f->window->encryptPage->EncryptListBox->count(), 2);
    }

    // Needs the list of two files from AddSources and the target and algorithm boxes on their
    // first items, as the expected dialogs and message assume.
    void EncryptToBinary(const QString& archive) {
        f->dialogs.Expect(QStringLiteral("SaveDialog"), [&](QDialog& dialog) {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Create TRN file"));
            ChooseFile(f->Path(archive))(dialog);
        });
        f->dialogs.Expect(QStringLiteral("TPasswordDlg"), EncryptPasswordScript(kPassword));
        // The message shows the bare file name in capitals: "out/two.trn" becomes "TWO.TRN".
        const QString name = QFileInfo(archive).fileName().toUpper();
        f->dialogs.Expect(
            QStringLiteral("MessageBox"),
            AnswerBox(QMessageBox::Ok, QStringLiteral("2 files encrypted to ") + name +
                                           QStringLiteral(" with the PC1 algorithm.")));
        Click(*f, "EncryptEncryptBtn");
    }

    std::unique_ptr<GuiFixture> f;
    // The expected plain contents. They stay as init made them even where a test writes other
    // bytes to the file of that name.
    QByteArray alpha;
    QByteArray beta;
};

}  // namespace tarnel::test

QTEST_MAIN(tarnel::test::JobsTest)
#include "app/main_window.h"
#include "host/file_list.h"
#include "host/session.h"
#include "jobs_test.moc"
#include "scripted_dialogs.h"
