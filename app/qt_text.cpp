#include "app/qt_text.h"

#include <algorithm>
#include <cstddef>

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStringDecoder>
#include <QWidget>

#include "platform/shown_text.h"

namespace tarnel {

QString ToQString(std::string_view bytes) {
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(view);
    if (utf8.hasError()) {
        return QString::fromLatin1(view);
    }
    return text;
}

std::string ToUtf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString PathToQString(std::string_view path) {
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

std::string PathFromQString(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString ScreenText(std::string_view bytes) {
    return ToQString(ShownText(bytes));
}

QString MessageText(std::string_view text) {
    QString shown = ToQString(ShownText(text, '\r'));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

QLabel* PlainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

void CentreOnScreen(QWidget& window) {
    const QScreen* screen =
        window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

void FitOnScreen(QWidget& window, QSize preferred, const QRect& available) {
    // Before the window manager has framed the window its frame is unknown: allow for a
    // title bar and borders of common size.
    QSize frame = window.frameGeometry().size() - window.geometry().size();
    if (!window.isVisible() || frame.isEmpty()) {
        frame = frame.expandedTo(QSize(8, 32));
    }
    const QSize room = (available.size() - frame).expandedTo(QSize(1, 1));
    const QSize least = window.minimumSizeHint().expandedTo(window.minimumSize());
    const QSize size = preferred.boundedTo(room).expandedTo(least);
    window.setMinimumSize(least.boundedTo(room));
    window.resize(size);
    const QSize outer = size + frame;
    const int x = available.x() + std::max(0, (available.width() - outer.width()) / 2);
    const int y = available.y() + std::max(0, (available.height() - outer.height()) / 2);
    window.move(x, y);
}

void FitOnScreen(QWidget& window, QSize preferred) {
    const QScreen* screen =
        window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        FitOnScreen(window, preferred, screen->availableGeometry());
    }
}

}  // namespace tarnel
