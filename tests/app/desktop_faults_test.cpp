// tarnel2 on a Linux desktop, through the real window: printing after a failed print, the window
// on small screens, a file dropped on the editor, the file selection dialog's directory label,
// captions without the program's name, the order of the overwrite question's buttons, where
// decrypted files go, and the command line's --help and --version.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QProxyStyle>
#include <QPushButton>
#include <QStringList>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "app/decrypt_page.h"
#include "app/editor_page.h"
#include "app/page_controls.h"
#include "app/qt_host.h"
#include "app/qt_text.h"
#include "app/start_up.h"
#include "app/text_printer.h"
#include "gui_fixture.h"

namespace tarnel::test {

namespace {

void Click(const GuiFixture& f, const char* button) {
    auto* target = f.Find<QAbstractButton>(QString::fromLatin1(button));
    QVERIFY2(target != nullptr && target->isEnabled(), button);
    QTest::mouseClick(target, Qt::LeftButton);
}

// The texts of a box's buttons from left to right.
QStringList ButtonsLeftToRight(const QMessageBox& box) {
    QList<QAbstractButton*> buttons = box.buttons();
    std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
        return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
    });
    QStringList texts;
    for (QAbstractButton* button : buttons) {
        texts.append(button->text());
    }
    return texts;
}

// An application style whose dialog button order is one desktop's.
class LayoutStyle final : public QProxyStyle {
  public:
    explicit LayoutStyle(int layout)
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), layout_(layout) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        return hint == SH_DialogButtonLayout
                   ? layout_
                   : QProxyStyle::styleHint(hint, option, widget, returnData);
    }

  private:
    int layout_;
};

const QString kChangedText = QStringLiteral(
    "The text in the editor has changed.\r"
    "Do you want to save the changes?");

}  // namespace

class DesktopFaultsTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { f = std::make_unique<GuiFixture>(); }
    void cleanup() {
        if (f) {
            QVERIFY2(f->dialogs.Unused().isEmpty(), qPrintable(f->dialogs.Unused()));
        }
        f.reset();
    }

    // A print that failed leaves nothing behind: the next one uses what was chosen since.
    void printingWorksAgainAfterAFailedPrint() {
        QtTextPrinter printer;
        f->window = std::make_unique<TForm1>(f->session, f->decrypt, f->dialogs, printer);
        f->window->show();
        f->window->editorPage->Editor1->setPlainText(QStringLiteral("first line\nsecond line"));
        // A printer that is not there: the system's printer object stays "active" after it
        // failed to open and would ignore every later choice.
        printer.Settings().setPrinterName(QStringLiteral("tarnel-no-such-printer"));
        f->window->TabbedNotebook1->setCurrentIndex(kEditorPageIndex);
        f->dialogs.Expect(
            QStringLiteral("MessageBox"),
            AnswerBox(QMessageBox::Ok, QStringLiteral("The printer could not be opened.")));
        Click(*f, "EditorPrintSB");

        const QString good = f->Path(QStringLiteral("out.pdf"));
        printer.Settings().setOutputFormat(QPrinter::PdfFormat);
        printer.Settings().setOutputFileName(good);
        QCOMPARE(printer.Settings().outputFileName(), good);
        Click(*f, "EditorPrintSB");
        QVERIFY2(f->dialogs.shown.size() == 1, qPrintable(f->dialogs.shown.join(QLatin1Char('|'))));
        QVERIFY(f->Read(QStringLiteral("out.pdf")).startsWith("%PDF"));
        // And once more, after a success.
        QVERIFY(QFile::remove(good));
        Click(*f, "EditorPrintSB");
        QVERIFY(f->Read(QStringLiteral("out.pdf")).startsWith("%PDF"));
        f->window.reset();
    }

    void theWindowFitsTheScreen_data() {
        QTest::addColumn<QRect>("available");
        QTest::newRow("640x480") << QRect(0, 0, 640, 480);
        QTest::newRow("640x480 under a panel") << QRect(0, 27, 640, 453);
        QTest::newRow("1280x1024 at scale factor 2") << QRect(0, 0, 640, 512);
        QTest::newRow("1280x800 at scale factor 2, panel at the left") << QRect(48, 0, 592, 400);
        QTest::newRow("1280x720 at scale factor 2") << QRect(0, 0, 640, 360);
        QTest::newRow("second screen of 1920x1080") << QRect(1920, 0, 1920, 1080);
    }

    void theWindowFitsTheScreen() {
        QFETCH(QRect, available);
        TForm1& window = *f->window;
        FitOnScreen(window, QSize(720, 460), available);
        QCoreApplication::processEvents();
        const QRect client = window.geometry();
        const QRect outer = window.frameGeometry();
        QVERIFY2(available.contains(outer), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                           .arg(outer.x())
                                                           .arg(outer.y())
                                                           .arg(outer.width())
                                                           .arg(outer.height())));
        QVERIFY(window.minimumWidth() <= client.width());
        QVERIFY(window.minimumHeight() <= client.height());
        if (available.width() >= 800) {
            QCOMPARE(client.size(), QSize(720, 460));
            QCOMPARE(outer.center().x() / 10, available.center().x() / 10);
        }
    }

    void aFileDroppedOnTheEditorIsOpened_data() {
        QTest::addColumn<bool>("changed");
        QTest::addColumn<int>("answer");  // to the question about the changed text
        QTest::addColumn<bool>("opened");
        QTest::newRow("empty editor") << false << 0 << true;
        QTest::newRow("changed text, No") << true << int(QMessageBox::No) << true;
        QTest::newRow("changed text, Cancel") << true << int(QMessageBox::Cancel) << false;
    }

    void aFileDroppedOnTheEditorIsOpened() {
        QFETCH(bool, changed);
        QFETCH(int, answer);
        QFETCH(bool, opened);
        const QString note = f->Write(QStringLiteral("note.txt"), "dropped text\nline two\n");
        EditorPage& page = *f->window->editorPage;
        f->window->TabbedNotebook1->setCurrentIndex(kEditorPageIndex);
        if (changed) {
            QTest::keyClicks(page.Editor1, QStringLiteral("typed"));
            f->dialogs.Expect(QStringLiteral("MessageBox"),
                              AnswerBox(QMessageBox::StandardButton(answer), kChangedText));
        }
        QVERIFY(DropFiles(*page.Editor1->viewport(), {note}));
        if (opened) {
            QCOMPARE(page.Paragraphs(), (QStringList{"dropped text", "line two"}));
            QCOMPARE(page.FileName(), note);
            QVERIFY(!page.Editor1->document()->isModified());
        } else {
            QCOMPARE(page.Paragraphs(), QStringList{"typed"});
            QVERIFY(page.FileName().isEmpty());
        }
        QVERIFY(!page.Editor1->toPlainText().contains(QStringLiteral("file:")));
    }

    void theFileDialogElidesItsDirectoryAndGrows() {
        const QString deep =
            f->Path(QStringLiteral("a directory with a rather long name/and another one below it"));
        QVERIFY(QDir().mkpath(deep));
        f->session.lastDirectory = PathFromQString(deep);
        f->window->TabbedNotebook1->setCurrentIndex(kEncryptPageIndex);
        f->dialogs.Expect(QStringLiteral("TFileDialog1"), [&](QDialog& dialog) {
            auto* label = dialog.findChild<ElidedLabel*>(QStringLiteral("Label4"));
            QVERIFY(label != nullptr);
            QCOMPARE(label->toolTip(), deep);
            QCOMPARE(label->FullText(), deep);
            QVERIFY(label->text() != deep);
            QVERIFY(label->text().contains(QChar(0x2026)));  // the ellipsis
            QVERIFY(label->text().startsWith(QStringLiteral("/")));
            QVERIFY(label->text().endsWith(QStringLiteral("below it")));
            QVERIFY(dialog.minimumSize() != dialog.maximumSize());
            dialog.resize(1600, 400);
            QCoreApplication::processEvents();
            QCOMPARE(label->text(), deep);
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("BitBtn3")),
                              Qt::LeftButton);
        });
        Click(*f, "EncryptAddBtn");
    }

    void captionsAreNotExtendedByTheProgramName() {
        SetApplicationNames();
        QCOMPARE(QGuiApplication::applicationName(), QStringLiteral("tarnel2"));
        // Unset, the display name falls back to the program name, and the platform appends
        // nothing to the window titles.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QGuiApplication::applicationName());
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("tarnel2"));
    }

    void overwriteButtonsReadYesNoCancelAll_data() {
        QTest::addColumn<int>("layout");
        QTest::newRow("Windows order") << int(QDialogButtonBox::WinLayout);
        QTest::newRow("KDE order") << int(QDialogButtonBox::KdeLayout);
        QTest::newRow("GNOME order") << int(QDialogButtonBox::GnomeLayout);
        QTest::newRow("Mac order") << int(QDialogButtonBox::MacLayout);
    }

    void overwriteButtonsReadYesNoCancelAll() {
        QFETCH(int, layout);
        const QString before = QApplication::style()->name();
        QApplication::setStyle(new LayoutStyle(layout));
        f->dialogs.Expect(QStringLiteral("MessageBox"), [](QDialog& dialog) {
            auto& box = static_cast<QMessageBox&>(dialog);
            QCOMPARE(ButtonsLeftToRight(box), (QStringList{"&Yes", "&No", "Cancel", "&All"}));
            QCOMPARE(box.defaultButton()->text(), QStringLiteral("&Yes"));
            MessageBoxButton(box, QMessageBox::YesToAll)->click();
        });
        const Answer answer = f->window->host().MessageBox(
            MessageKind::Confirmation, Buttons::YesNoCancelAll, "NOTE.TXT exists. Overwrite?");
        QApplication::setStyle(before);
        QCOMPARE(answer, Answer::All);
    }

    // The archive named on the command line decrypts beside itself, and the page says so.
    void theCommandLineArchiveDecryptsIntoItsDirectory() {
        f->Write(QStringLiteral("src/alpha.txt"), SampleBytes(3000, 1));
        EncryptSampleArchive(*f, {QStringLiteral("src/alpha.txt")},
                             QStringLiteral("mail/start.trn"));
        f->session.lastDirectory = PathFromQString(f->Path(QStringLiteral("src")));
        f->session.commandLineFile = PathFromQString(f->Path(QStringLiteral("mail/start.trn")));
        f->Reopen();
        DecryptPage& page = *f->window->decryptPage;
        QCOMPARE(f->window->TabbedNotebook1->currentIndex(), kDecryptPageIndex);
        QCOMPARE(page.DecryptListBox->count(), 1);
        QCOMPARE(page.DecryptDirectory->FullText(), f->Path(QStringLiteral("mail")));
        QCOMPARE(page.DecryptDirectory->toolTip(), f->Path(QStringLiteral("mail")));

        DecryptAll();
        QCOMPARE(f->Read(QStringLiteral("mail/alpha.txt")), SampleBytes(3000, 1));
        // Names keep their case, so an entry sent to src/ would have met its own source there.
        QCOMPARE(QDir(f->Path(QStringLiteral("src"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("alpha.txt")});
    }

    void theTargetDirectoryCanBeChanged() {
        f->Write(QStringLiteral("src/alpha.txt"), SampleBytes(3000, 1));
        const QString archive = EncryptSampleArchive(*f, {QStringLiteral("src/alpha.txt")},
                                                     QStringLiteral("mail/two.trn"));
        QVERIFY(QDir().mkpath(f->Path(QStringLiteral("chosen"))));
        DecryptPage& page = *f->window->decryptPage;
        f->window->TabbedNotebook1->setCurrentIndex(kDecryptPageIndex);
        f->dialogs.Expect(QStringLiteral("OpenDialog"), ChooseFile(archive));
        Click(*f, "DecryptOpenBtn");
        QCOMPARE(page.DecryptDirectory->FullText(), f->Path(QStringLiteral("mail")));

        f->dialogs.Expect(QStringLiteral("DecryptDirDialog"), [&](QDialog& dialog) {
            QCOMPARE(dialog.windowTitle(),
                     QStringLiteral("Select the directory for decrypted files"));
            ChooseFile(f->Path(QStringLiteral("chosen")))(dialog);
        });
        Click(*f, "DecryptDirBtn");
        QCOMPARE(page.DecryptDirectory->FullText(), f->Path(QStringLiteral("chosen")));
        DecryptAll();
        QVERIFY(QFileInfo::exists(f->Path(QStringLiteral("chosen/alpha.txt"))));
        QVERIFY(!QFileInfo::exists(f->Path(QStringLiteral("mail/alpha.txt"))));

        // Only disk files go to a directory.
        page.DecryptTargetCB->setCurrentIndex(1);
        QVERIFY(!page.DecryptDirBtn->isEnabled());
        page.DecryptTargetCB->setCurrentIndex(0);
        QVERIFY(page.DecryptDirBtn->isEnabled());
    }

    void theCommandLineIsRead_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("file");
        const int run = int(StartRequest::Kind::Run);
        QTest::newRow("nothing") << QStringList{} << run << QString();
        QTest::newRow("an archive") << QStringList{"MAIL.TRN"} << run << "MAIL.TRN";
        QTest::newRow("--help") << QStringList{"--help"} << int(StartRequest::Kind::Help)
                                << QString();
        QTest::newRow("-h") << QStringList{"-h"} << int(StartRequest::Kind::Help) << QString();
        QTest::newRow("--version")
            << QStringList{"--version"} << int(StartRequest::Kind::Version) << QString();
        QTest::newRow("an archive named --help") << QStringList{"--", "--help"} << run << "--help";
    }

    void theCommandLineIsRead() {
        QFETCH(QStringList, arguments);
        QFETCH(int, kind);
        QFETCH(QString, file);
        std::vector<std::string> raw;
        for (const QString& argument : arguments) {
            raw.push_back(argument.toStdString());
        }
        const StartRequest request = ReadCommandLine(raw);
        QCOMPARE(int(request.kind), kind);
        QCOMPARE(QString::fromStdString(request.file), file);
    }

    // Without a display, without starting the window, without opening an archive.
    void helpAndVersionAnswerWithoutTheWindow_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("start");
        QTest::newRow("--help") << "--help"
                                << "usage: tarnel2 [ARCHIVE]\n";
        QTest::newRow("--version") << "--version"
                                   << "tarnel2 2.0.0\n";
    }

    void helpAndVersionAnswerWithoutTheWindow() {
        QFETCH(QString, option);
        QFETCH(QString, start);
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            environment.remove(QString::fromLatin1(name));
        }
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(runtime.path());
        program.start(QStringLiteral(TARNEL2_PATH), {option});
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        const QString output = QString::fromUtf8(program.readAllStandardOutput());
        QVERIFY2(output.startsWith(start), qPrintable(output));
        QCOMPARE(QString::fromUtf8(program.readAllStandardError()), QString());
        // No instance was set up.
        QCOMPARE(QDir(runtime.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{});
    }

  private:
    void DecryptAll() {
        Click(*f, "DecryptSelectBtn");
        f->dialogs.Expect(QStringLiteral("TPassword2"), DecryptPasswordScript(kSamplePassword));
        f->dialogs.Expect(QStringLiteral("MessageBox"),
                          AnswerMatching(QMessageBox::Ok, QStringLiteral(". files? decrypted\\.")));
        Click(*f, "DecryptDecryptBtn");
    }

    std::unique_ptr<GuiFixture> f;
};

}  // namespace tarnel::test

QTEST_MAIN(tarnel::test::DesktopFaultsTest)
#include "app/main_window.h"
#include "desktop_faults_test.moc"
#include "host/host.h"
#include "host/session.h"
#include "scripted_dialogs.h"
