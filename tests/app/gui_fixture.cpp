#include "gui_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

#include "app/progress_dialogs.h"
#include "app/qt_text.h"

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
    unsigned state = seed * 2654435761U + 1U;
    for (int i = 0; i < count; ++i) {
        state = state * 1103515245U + 12345U;
        bytes.append(static_cast<char>((state >> 16) & 0xFFU));
    }
    return bytes;
}

void WhenGaugeShown(TForm1& window, std::function<void()> action) {
    auto* timer = new QTimer(&window);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, &window, [timer, &window, action] {
        if (!window.gauge->isVisible()) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start();
}

}  // namespace tarnel::test
