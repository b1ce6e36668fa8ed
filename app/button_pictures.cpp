#include "app/button_pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tarnel {

namespace {

constexpr int kSize = 32;

const char* ThemeName(Picture picture) {
    switch (picture) {
        case Picture::Add:
            return "list-add";
        case Picture::Remove:
            return "list-remove";
        case Picture::Clear:
            return "edit-clear-all";
        case Picture::Encrypt:
            return "object-locked";
        case Picture::Decrypt:
            return "object-unlocked";
        case Picture::Help:
            return "help-contents";
        case Picture::Open:
            return "document-open";
        case Picture::SelectAll:
            return "edit-select-all";
        case Picture::Close:
            return "document-close";
        case Picture::Copy:
            return "edit-copy";
        case Picture::Wipe:
            return "edit-delete-shred";
        case Picture::Exit:
            return "application-exit";
        case Picture::New:
            return "document-new";
        case Picture::Save:
            return "document-save";
        case Picture::PrinterSetup:
            return "document-print-preview";
        case Picture::Print:
            return "document-print";
        case Picture::Cut:
            return "edit-cut";
        case Picture::Paste:
            return "edit-paste";
        case Picture::Delete:
            return "edit-delete";
        case Picture::Key:
            return "dialog-password";
    }
    return "";
}

void Sheet(QPainter& p, QRectF r) {
    p.setBrush(Qt::white);
    p.drawRect(r);
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1.5));
    for (qreal y = r.top() + 5; y < r.bottom() - 3; y += 4) {
        p.drawLine(QPointF(r.left() + 3, y), QPointF(r.right() - 3, y));
    }
    p.setPen(QPen(Qt::black, 2));
}

void Lock(QPainter& p, bool open) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 3));
    if (open) {
        p.drawArc(QRectF(14, 3, 13, 16), 0, 180 * 16);
        p.drawLine(QPointF(27, 11), QPointF(27, 15));
    } else {
        p.drawArc(QRectF(9, 3, 14, 16), 0, 180 * 16);
        p.drawLine(QPointF(9, 11), QPointF(9, 15));
        p.drawLine(QPointF(23, 11), QPointF(23, 15));
    }
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(QColor(0xd4, 0xa0, 0x17));
    p.drawRoundedRect(QRectF(6, 14, 20, 15), 2, 2);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(16, 20), 2, 2);
    p.drawRect(QRectF(15.2, 21, 1.6, 5));
}

void Draw(QPainter& p, Picture picture) {
    const QColor navy(0x00, 0x00, 0x80);
    const QColor green(0x10, 0x80, 0x20);
    const QColor red(0xb0, 0x10, 0x10);
    p.setPen(QPen(Qt::black, 2));
    switch (picture) {
        case Picture::Add:
            p.setPen(QPen(green, 6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(16, 5, 16, 27);
            p.drawLine(5, 16, 27, 16);
            break;
        case Picture::Remove:
            p.setPen(QPen(red, 6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(5, 16, 27, 16);
            break;
        case Picture::Clear:
        case Picture::Delete:
            if (picture == Picture::Clear) {
                Sheet(p, QRectF(6, 3, 20, 26));
            }
            p.setPen(QPen(red, 5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(7, 7, 25, 25);
            p.drawLine(25, 7, 7, 25);
            break;
        case Picture::Encrypt:
            Lock(p, false);
            break;
        case Picture::Decrypt:
            Lock(p, true);
            break;
        case Picture::Help: {
            p.setBrush(navy);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(2, 2, 28, 28));
            QFont font;
            font.setBold(true);
            font.setPixelSize(22);
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(QRectF(2, 2, 28, 28), Qt::AlignCenter, QStringLiteral("?"));
            break;
        }
        case Picture::Open:
            p.setBrush(QColor(0xe8, 0xc0, 0x40));
            p.drawRect(QRectF(3, 9, 26, 18));
            p.drawRect(QRectF(3, 6, 10, 3));
            p.setBrush(QColor(0xf8, 0xd8, 0x70));
            p.drawPolygon(
                QPolygonF({QPointF(3, 27), QPointF(8, 14), QPointF(31, 14), QPointF(29, 27)}));
            break;
        case Picture::SelectAll:
            Sheet(p, QRectF(6, 3, 20, 26));
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(navy, 2, Qt::DashLine));
            p.drawRect(QRectF(3, 1, 26, 30));
            break;
        case Picture::Close:
            p.setBrush(QColor(0x90, 0x60, 0x30));
            p.drawRect(QRectF(8, 3, 16, 26));
            p.setBrush(Qt::black);
            p.drawEllipse(QPointF(20, 17), 1.5, 1.5);
            break;
        case Picture::Copy:
            Sheet(p, QRectF(3, 3, 17, 21));
            Sheet(p, QRectF(12, 9, 17, 21));
            break;
        case Picture::Wipe:
            Sheet(p, QRectF(7, 2, 18, 14));
            p.setBrush(QColor(0x60, 0x60, 0x60));
            p.drawRect(QRectF(3, 14, 26, 6));
            p.setPen(QPen(QColor(0x80, 0x80, 0x80), 2));
            for (int x = 8; x <= 24; x += 4) {
                p.drawLine(x, 21, x, 30);
            }
            break;
        case Picture::Exit:
            p.setBrush(QColor(0x90, 0x60, 0x30));
            p.drawRect(QRectF(4, 3, 14, 26));
            p.setPen(QPen(red, 4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(14, 16, 29, 16);
            p.drawLine(23, 10, 29, 16);
            p.drawLine(23, 22, 29, 16);
            break;
        case Picture::New:
            p.setBrush(Qt::white);
            p.drawPolygon(QPolygonF(
                {QPointF(6, 3), QPointF(20, 3), QPointF(26, 9), QPointF(26, 29), QPointF(6, 29)}));
            p.drawLine(20, 3, 20, 9);
            p.drawLine(20, 9, 26, 9);
            break;
        case Picture::Save:
            p.setBrush(navy);
            p.drawRect(QRectF(3, 3, 26, 26));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(8, 3, 16, 10));
            p.setBrush(QColor(0xc0, 0xc0, 0xc0));
            p.drawRect(QRectF(8, 18, 16, 11));
            break;
        case Picture::PrinterSetup:
        case Picture::Print:
            p.setBrush(Qt::white);
            p.drawRect(QRectF(9, 3, 14, 10));
            p.setBrush(QColor(0xa0, 0xa0, 0xa0));
            p.drawRoundedRect(QRectF(3, 12, 26, 12), 2, 2);
            p.setBrush(Qt::white);
            p.drawRect(QRectF(9, 20, 14, 9));
            if (picture == Picture::PrinterSetup) {
                p.setPen(QPen(navy, 3, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(22, 30, 30, 22);
            }
            break;
        case Picture::Cut:
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(4, 20, 8, 8));
            p.drawEllipse(QRectF(20, 20, 8, 8));
            p.setPen(QPen(QColor(0x50, 0x50, 0x50), 2.5));
            p.drawLine(10, 21, 22, 3);
            p.drawLine(22, 21, 10, 3);
            break;
        case Picture::Paste:
            p.setBrush(QColor(0xb0, 0x80, 0x40));
            p.drawRoundedRect(QRectF(4, 5, 20, 24), 2, 2);
            p.setBrush(QColor(0xc0, 0xc0, 0xc0));
            p.drawRect(QRectF(9, 2, 10, 6));
            Sheet(p, QRectF(14, 12, 15, 18));
            break;
        case Picture::Key:
            p.setBrush(QColor(0xd4, 0xa0, 0x17));
            p.drawEllipse(QRectF(3, 3, 13, 13));
            p.setBrush(Qt::white);
            p.drawEllipse(QRectF(7, 7, 5, 5));
            p.setPen(QPen(QColor(0xd4, 0xa0, 0x17), 4));
            p.drawLine(14, 14, 28, 28);
            p.drawLine(22, 22, 26, 18);
            p.drawLine(26, 26, 29, 23);
            break;
    }
}

}  // namespace

QIcon OwnPicture(Picture picture) {
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    Draw(painter, picture);
    painter.end();
    return QIcon(pixmap);
}

QIcon ButtonPicture(Picture picture) {
    return QIcon::fromTheme(QString::fromLatin1(ThemeName(picture)), OwnPicture(picture));
}

}  // namespace tarnel
