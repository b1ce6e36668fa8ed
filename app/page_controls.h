// Building blocks of the pages: the bottom-row buttons (picture above the caption, hint on
// hover), the lists of files and entries (Courier New bold 13 pixels on the button face colour,
// several lines selectable), drop-down-only combo boxes, and the colours the pages use.
// Needs: Qt Widgets.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include "app/button_pictures.h"

class QComboBox;
class QLabel;
class QListWidget;
class QToolButton;
class QWidget;

namespace tarnel {

inline const QColor kNavy{0x00, 0x00, 0x80};
inline const QColor kMaroon{0x80, 0x00, 0x00};
inline const QColor kPurple{0x80, 0x00, 0x80};
inline const QColor kGrey{0x80, 0x80, 0x80};
inline const QColor kBlack{0x00, 0x00, 0x00};

QToolButton* PageButton(const QString& name, const QString& caption, const QString& hint,
                        Picture picture, QWidget* parent);
// A tool bar button of the Editor page: picture and hint, no caption.
QToolButton* ToolBarButton(const QString& name, const QString& hint, Picture picture,
                           QWidget* parent);
QListWidget* ListBox(const QString& name, const QColor& textColour, QWidget* parent);
QComboBox* DropDownList(const QString& name, const QStringList& items, QWidget* parent);
QLabel* NamedLabel(const QString& name, const QString& text, QWidget* parent);

void SetTextColour(QWidget& widget, const QColor& colour);
QColor TextColour(const QWidget& widget);

// The lists' font: Courier New (a fixed-pitch font where it is missing), bold, 13 pixels.
QFont ListFont();

}  // namespace tarnel
