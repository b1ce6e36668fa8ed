#include "app/help_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace tarnel {

namespace {
const QString kHelpFileName = QStringLiteral("tarnel2.html");
}

QString HelpFilePath() {
    const QStringList places = {QCoreApplication::applicationDirPath(),
                                QStringLiteral(TARNEL_HELP_INSTALL_DIR)};
    for (const QString& place : places) {
        const QFileInfo file(QDir(place).filePath(kHelpFileName));
        if (file.isFile() && file.isReadable()) {
            return file.absoluteFilePath();
        }
    }
    return QString();
}

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Tarnel Help"));
    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("HelpBrowser"));
    browser_->setOpenLinks(true);
    browser_->setOpenExternalLinks(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    resize(640, 520);
}

bool HelpWindow::ShowTopic(const QString& topic) {
    const QString path = HelpFilePath();
    if (path.isEmpty()) {
        return false;
    }
    QUrl url = QUrl::fromLocalFile(path);
    url.setFragment(topic);
    browser_->setSource(url);
    browser_->scrollToAnchor(topic);
    if (isMinimized()) {
        showNormal();
    }
    show();
    raise();
    activateWindow();
    return true;
}

}  // namespace tarnel
