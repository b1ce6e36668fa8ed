// tarnel2_screenshots: renders the five pages of a real tarnel2 window and `Tgauge` during an
// encrypt job into PNG files, for the README. Run it under a display (xvfb-run) or offscreen:
//     tarnel2_screenshots [--dark] <output directory> [<work directory>]
// With --dark the pictures show the window on a dark palette and their names end in "-dark".
// The sample files lie in the work directory, which it makes (it must not exist yet, so that the
// lists show a readable path) and removes at the end; without one, a temporary directory. The
// dialogs are answered by ScriptedDialogs.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStringList>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <initializer_list>

#include "app/decrypt_page.h"
#include "app/editor_page.h"
#include "app/encrypt_page.h"
#include "app/main_window.h"
#include "app/progress_dialogs.h"
#include "app/qt_host.h"
#include "app/qt_text.h"
#include "app/wipe_page.h"
#include "decrypt/decrypt_state.h"
#include "gui_fixture.h"
#include "host/file_list.h"
#include "host/list_commands.h"
#include "host/session.h"
#include "scripted_dialogs.h"

namespace {

using namespace tarnel;
using namespace tarnel::test;

// Runs the event loop by hand for at least the given time, so that shows, moves and repaints still
// in the queue are carried out. The short sleep keeps the loop from spinning when the queue is
// empty. Timers fire in here too, which matters to the gauge watcher in main.
void Settle(int milliseconds = 300) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

// The window as the screen shows it where the platform can read the screen, else as it draws
// itself.
QPixmap Shot(QWidget& window) {
    QScreen* screen = window.screen();
    // The offscreen platform has no real screen to read, so it goes straight to grab(). A null
    // pixmap from a screen that can't be read ends there as well.
    if (screen != nullptr && QGuiApplication::platformName() != QLatin1String("offscreen")) {
        const QRect frame = window.frameGeometry();
        // Window id 0 stands for the whole screen, so the piece cut out is the frame rectangle,
        // title bar included; grab() at the end draws the widget without it.
        QPixmap pixmap = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        if (!pixmap.isNull()) {
            return pixmap;
        }
    }
    return window.grab();
}

// Settles first so that the picture shows the state the caller has just set up. A failure is
// reported and returned, and main goes on with the remaining pictures.
bool Save(QWidget& window, const QDir& out, const QString& name) {
    Settle();
    const QString path = out.filePath(name);
    if (!Shot(window).save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Makes the parent directories first, so the first sample file also brings the Documents folder
// into being.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
    }
}

QPalette DarkPalette() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2d, 0x2d, 0x30));
    dark.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x28));
    dark.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xe8));
    dark.setColor(QPalette::Button, QColor(0x38, 0x38, 0x3b));
    dark.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xe8));
    dark.setColor(QPalette::Highlight, QColor(0x3d, 0x7a, 0xd6));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Link, QColor(0x8a, 0xb4, 0xf8));
    dark.setColor(QPalette::LinkVisited, QColor(0xd0, 0x9c, 0xfa));
    dark.setColor(QPalette::ToolTipBase, QColor(0x38, 0x38, 0x3b));
    dark.setColor(QPalette::ToolTipText, QColor(0xe8, 0xe8, 0xe8));
    dark.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
    // Must come after the calls above: setColor without a group writes the active, inactive and
    // disabled colours alike, and would overwrite these greys.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        dark.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
    }
    return dark;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QStringList arguments = QApplication::arguments().mid(1);
    // removeAll gives the number of entries taken out, so the option may stand anywhere among the
    // arguments and only the paths remain to be counted.
    const bool dark = arguments.removeAll(QStringLiteral("--dark")) > 0;
    if (arguments.size() != 1 && arguments.size() != 2) {
        std::fprintf(stderr,
                     "usage: tarnel2_screenshots [--dark] <output directory> [<work directory>]\n");
        return 2;
    }
    if (dark) {
        // Fusion paints from the palette, while native styles may ignore parts of it.
        QApplication::setStyle(QStringLiteral("Fusion"));
        QApplication::setPalette(DarkPalette());
    }
    const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral(".png");
    const QDir out(arguments.at(0));
    QDir().mkpath(out.path());

    // Made even when a work directory is given, because it also serves as the current directory
    // during the run.
    QTemporaryDir scratch;
    QDir work(scratch.path());
    if (arguments.size() == 2) {
        work = QDir(arguments.at(1));
        // An existing directory is refused because RemoveWork deletes the whole tree at the end,
        // along with whatever was there before. mkpath alone wouldn't notice, since it succeeds on
        // a directory that exists.
        if (work.exists() || !QDir().mkpath(work.path())) {
            std::fprintf(stderr, "the work directory must be new: %s\n",
                         qPrintable(arguments.at(1)));
            return 2;
        }
    }
    // Removes the work directory on every return from here on. Locals are destroyed in reverse
    // order, so the window and session, declared later, are gone by then. Without a second
    // argument it does nothing and QTemporaryDir clears up.
    struct RemoveWork {
        QDir dir;
        bool owned;
        ~RemoveWork() {
            if (owned) {
                dir.removeRecursively();
            }
        }
    } removeWork{work, arguments.size() == 2};
    const QString previous = QDir::currentPath();
    QDir::setCurrent(scratch.path());
    const QString documents = work.filePath(QStringLiteral("Documents"));
    WriteFile(documents + "/letter-to-anna.txt",
              "Dear Anna,\nthe figures for March are attached.\n");
    WriteFile(documents + "/budget-2024.ods", SampleBytes(48213, 1));
    WriteFile(documents + "/holiday-photo.jpg", SampleBytes(181337, 2));
    WriteFile(documents + "/old-draft.txt", SampleBytes(5120, 3));
    WriteFile(documents + "/scan-0042.pdf", SampleBytes(733411, 4));
    QDir().mkpath(work.filePath(QStringLiteral("Archives")));

    Session session;
    DecryptState decrypt;
    ScriptedDialogs dialogs;
    CapturingPrinter printer;
    TForm1 window(session, decrypt, dialogs, printer);
    window.resize(760, 480);
    window.show();
    window.move(40, 40);
    Settle(500);
    bool ok = Save(window, out, QStringLiteral("main") + suffix);

    for (const char* name : {"letter-to-anna.txt", "budget-2024.ods", "holiday-photo.jpg"}) {
        session.encryptList.Add(PathFromQString(documents + "/" + name));
    }
    window.host().refreshListSummary(FileListId::Encrypt);
    window.encryptPage->EncryptAlgorithmCB->setCurrentIndex(1);
    window.encryptPage->EncryptCompression->setChecked(true);
    window.TabbedNotebook1->setCurrentIndex(kEncryptPageIndex);
    // Save stands to the left of && so that it still runs after an earlier failure; the other way
    // round, one failed picture would skip all later ones.
    ok = Save(window, out, QStringLiteral("encrypt") + suffix) && ok;

    // An archive of the three files, opened on the Decrypt page.
    const QString archive = work.filePath(QStringLiteral("Archives/documents.trn"));
    // The answers are set up before the click because the dialogs open while click() is still
    // running.
    dialogs.Expect(QStringLiteral("SaveDialog"), ChooseFile(archive));
    dialogs.Expect(QStringLiteral("TPasswordDlg"), [&](QDialog& dialog) {
        // Placed relative to the main window: with that at (40, 40), the dialog goes to (220,
        // 100).
        dialog.move(window.pos() + QPoint(180, 60));
        QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("Password")),
                         QStringLiteral("correct horse"));
        // Taken between the two entries, so the picture shows Password filled in and Confirm still
        // empty.
        ok = Save(dialog, out, QStringLiteral("password") + suffix) && ok;
        QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("Confirm")),
                         QStringLiteral("correct horse"));
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("OKBtn")), Qt::LeftButton);
    });
    dialogs.Expect(QStringLiteral("MessageBox"), [](QDialog& box) { box.accept(); });
    // The archive is opened right after this, which relies on click() returning only once the job
    // is done.
    window.encryptPage->EncryptEncryptBtn->click();
    window.TabbedNotebook1->setCurrentIndex(kDecryptPageIndex);
    dialogs.Expect(QStringLiteral("OpenDialog"), ChooseFile(archive));
    window.decryptPage->DecryptOpenBtn->click();
    // Row 1 is the second entry, so at least two are needed; with fewer, the picture is taken
    // without a selection.
    if (window.decryptPage->DecryptListBox->count() > 1) {
        window.decryptPage->DecryptListBox->item(1)->setSelected(true);
    }
    ok = Save(window, out, QStringLiteral("decrypt") + suffix) && ok;

    // The wipe is set up for the picture but never started, so scan-0042.pdf is still there for
    // the gauge job below.
    for (const char* name : {"old-draft.txt", "scan-0042.pdf"}) {
        session.wipeList.Add(PathFromQString(documents + "/" + name));
    }
    window.host().refreshListSummary(FileListId::Wipe);
    window.wipePage->WipeSpinEdit->setValue(3);
    window.wipePage->WipeZeroCB->setChecked(true);
    window.TabbedNotebook1->setCurrentIndex(kWipePageIndex);
    ok = Save(window, out, QStringLiteral("wipe") + suffix) && ok;

    window.TabbedNotebook1->setCurrentIndex(kEditorPageIndex);
    window.editorPage->Editor1->setPlainText(QStringLiteral(
        "Dear Anna,\n\nthe figures for March are in the archive I sent you this morning. The "
        "password is the one we agreed on the phone.\n\nWrite this message, choose \"Editor\" "
        "as the source on the Encrypt page and \"Clipboard\" as the target, and paste the "
        "result into your e-mail.\n\nBest regards,\nBen\n"));
    window.editorPage->Editor1->moveCursor(QTextCursor::End);
    window.editorPage->Editor1->setFocus();
    ok = Save(window, out, QStringLiteral("editor") + suffix) && ok;

    // `Tgauge` while a job runs: a large file to the Blowfish binary target.
    WriteFile(documents + "/video.mkv", SampleBytes(24 * 1024 * 1024, 5));
    // Drops the three earlier files, leaving two for this job. The algorithm and compression
    // chosen above stay as they are.
    ClearFileList(window.host(), FileListId::Encrypt);
    session.encryptList.Add(PathFromQString(documents + "/video.mkv"));
    session.encryptList.Add(PathFromQString(documents + "/scan-0042.pdf"));
    window.host().refreshListSummary(FileListId::Encrypt);
    window.TabbedNotebook1->setCurrentIndex(kEncryptPageIndex);
    dialogs.Expect(QStringLiteral("SaveDialog"),
                   ChooseFile(work.filePath(QStringLiteral("Archives/video.trn"))));
    dialogs.Expect(QStringLiteral("TPasswordDlg"), EncryptPasswordScript("correct horse"));
    dialogs.Expect(QStringLiteral("MessageBox"), [](QDialog& box) { box.accept(); });
    // The picture is taken from inside the job's own event processing once the meters have
    // moved: the main window disabled behind the dialog, as the user sees it.
    auto* watch = new QTimer(&window);
    // An interval of 0 fires whenever the event loop has dealt with its pending events, so the
    // meter is checked as often as the job lets events through.
    watch->setInterval(0);
    QObject::connect(watch, &QTimer::timeout, &window, [&] {
        auto* all = window.gauge->findChild<QProgressBar*>(QStringLiteral("meter2"));
        // The timer also ticks before the gauge is up. A value of 39 waits for another tick; 40
        // goes on to the picture.
        if (!window.gauge->isVisible() || all->value() < 40) {
            return;
        }
        // Has to come before Save, whose Settle processes events and would otherwise enter this
        // handler again.
        watch->stop();
        ok = Save(window, out, QStringLiteral("gauge") + suffix) && ok;
        // The picture is all this job is for, so the rest of it is cancelled.
        window.host().PressGaugeCancel();
    });
    // Started before the click, which doesn't return until the job has ended.
    watch->start();
    window.encryptPage->EncryptEncryptBtn->click();

    // Leaves the scratch directory before it is destroyed, as some systems refuse to remove a
    // current directory.
    QDir::setCurrent(previous);
    // The test covers both conditions: 0 needs every Save that ran to have succeeded and no
    // scripted dialog left over. Bad arguments gave 2 earlier.
    return ok && dialogs.Unused().isEmpty() ? 0 : 1;
}
