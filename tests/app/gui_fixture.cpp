/*
 * Gives the GUI tests a real main window over a scratch directory, along with helpers that drive
 * it. The fixture makes the scratch directory current before it builds the window, and its
 * destructor drops the window before the old directory comes back. Reopen() replaces only the
 * window, so the session, the scripted dialogs and the printer outlive it. The free functions work
 * on that window through queued dialog answers, sent events and a timer.
 */
#include "gui_fixture.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "app/progress_dialogs.h"
#include "app/qt_host.h"
#include "app/qt_text.h"
#include "host/file_list.h"

namespace tarnel::test {

bool CapturingPrinter::Begin() {
    if (refuse) {
        return false;
    }
    current_.clear();
    return true;
}

bool CapturingPrinter::PrintLine(const QString& line) {
    current_.append(line);
    return true;
}

// A document is kept only here, so lines printed without a matching End() never reach documents.
bool CapturingPrinter::End() {
    documents.push_back(current_);
    return true;
}

GuiFixture::GuiFixture() : previousDirectory_(QDir::currentPath()) {
    QVERIFY(scratch.isValid());
    QDir::setCurrent(scratch.path());
    Reopen();
}

GuiFixture::~GuiFixture() {
    window.reset();
    QDir::setCurrent(previousDirectory_);
}

void GuiFixture::Reopen() {
    // The old window goes first, so that two windows never work on the same session.
    window.reset();
    window = std::make_unique<TForm1>(session, decrypt, dialogs, printer);
    window->show();
    window->move(100, 50);
    // The start-up's FormShow runs from the event loop.
    QCoreApplication::processEvents();
}

QString GuiFixture::Path(const QString& relativePath) const {
    return QDir(scratch.path()).filePath(relativePath);
}

QString GuiFixture::Write(const QString& relativePath, const QByteArray& bytes) {
    const QString path = Path(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure too.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        QTest::qFail(qPrintable(QStringLiteral("cannot write ") + path), __FILE__, __LINE__);
    }
    return path;
}

QByteArray GuiFixture::Read(const QString& relativePath) const {
    QFile file(Path(relativePath));
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return file.readAll();
}

QByteArray SampleBytes(int count, unsigned seed) {
    QByteArray bytes;
    bytes.reserve(count);
    // Unsigned arithmetic wraps, so the same seed gives the same bytes in each run.
    unsigned state = seed * 2654435761U + 1U;
    for (int i = 0; i < count; ++i) {
        state = state * 1103515245U + 12345U;
        bytes.append(static_cast<char>((state >> 16) & 0xFFU));
    }
    return bytes;
}

QString EncryptSampleArchive(GuiFixture& f, const QStringList& files,
                             const QString& relativeArchive) {
    for (const QString& file : files) {
        f.session.encryptList.Add(PathFromQString(f.Path(file)));
    }
    f.window->host().refreshListSummary(FileListId::Encrypt);
    const QString archive = f.Path(relativeArchive);
    QDir().mkpath(QFileInfo(archive).absolutePath());
    // The click below opens all three dialogs, so their answers are queued beforehand.
    f.dialogs.Expect(QStringLiteral("SaveDialog"), ChooseFile(archive));
    f.dialogs.Expect(QStringLiteral("TPasswordDlg"), EncryptPasswordScript(kSamplePassword));
    f.dialogs.Expect(QStringLiteral("MessageBox"),
                     AnswerMatching(QMessageBox::Ok, QStringLiteral(".* encrypted to .*")));
    QTest::mouseClick(f.Find<QToolButton>(QStringLiteral("EncryptEncryptBtn")), Qt::LeftButton);
    // The caller gets an empty encrypt list back.
    f.session.encryptList.Clear();
    f.window->host().refreshListSummary(FileListId::Encrypt);
    return archive;
}

bool DropFiles(QWidget& target, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls.append(QUrl::fromLocalFile(path));
    }
    data.setUrls(urls);
    const QPointF where(target.width() / 2.0, target.height() / 2.0);
    QDragEnterEvent enter(where.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &enter);
    // As in a real drag, a refused enter means that no drop follows.
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &drop);
    QCoreApplication::processEvents();
    return drop.isAccepted();
}

// Lets a test act while a job is running: the timer polls from the event loop until the gauge is
// visible.
void WhenGaugeShown(TForm1& window, std::function<void()> action) {
    auto* timer = new QTimer(&window);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, &window, [timer, &window, action] {
        if (!window.gauge->isVisible()) {
            return;
        }
        // Stopped before action(), which may run an event loop itself and would otherwise be
        // called again.
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start();
}

}  // namespace tarnel::test
