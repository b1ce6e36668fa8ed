#include "app/page_controls.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>

#include "app/qt_text.h"

namespace tarnel {

QToolButton* PageButton(const QString& name, const QString& caption, const QString& hint,
                        Picture picture, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    button->setToolTip(hint);
    button->setIcon(ButtonPicture(picture));
    button->setIconSize(QSize(24, 24));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setMinimumSize(72, 54);
    return button;
}

QToolButton* ToolBarButton(const QString& name, const QString& hint, Picture picture,
                           QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setIcon(ButtonPicture(picture));
    button->setIconSize(QSize(20, 20));
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return button;
}

QFont ListFont() {
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setBold(true);
    font.setPixelSize(13);
    return font;
}

QListWidget* ListBox(const QString& name, const QColor& textColour, QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setFont(ListFont());
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setUniformItemSizes(true);
    QPalette palette = list->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    palette.setColor(QPalette::Text, textColour);
    list->setPalette(palette);
    return list;
}

QComboBox* DropDownList(const QString& name, const QStringList& items, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(false);
    combo->addItems(items);
    return combo;
}

QLabel* NamedLabel(const QString& name, const QString& text, QWidget* parent) {
    QLabel* label = PlainLabel(text, parent);
    label->setObjectName(name);
    return label;
}

void SetTextColour(QWidget& widget, const QColor& colour) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::WindowText, colour);
    widget.setPalette(palette);
}

QColor TextColour(const QWidget& widget) {
    return qobject_cast<const QLabel*>(&widget) != nullptr
               ? widget.palette().color(QPalette::WindowText)
               : widget.palette().color(QPalette::Text);
}

}  // namespace tarnel
