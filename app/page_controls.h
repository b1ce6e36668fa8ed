// Building blocks of the pages: the bottom-row buttons (picture above the caption, hint on
// hover), the lists of files and entries (Courier New bold 13 pixels on the button face colour,
// several lines selectable), drop-down-only combo boxes, labels that elide a long path, and the
// colours the pages use.
//
// Promises: the pages' colours are the designed ones on a light palette. On a dark palette
// (a window colour darker than its text) each stands for the palette role it plays there: in a
// list the list text (Text); on a label navy is the accent (Link), purple and maroon the second
// accent (LinkVisited), black the window text (WindowText); grey is disabled text everywhere.
// The lists' background is the button face (Button) on both. SetTextColour remembers the
// designed colour, so RefreshColours can map it again when the palette changes.
// Needs: Qt Widgets.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QString>
#include <QStringList>

#include <functional>

#include "app/button_pictures.h"

class QComboBox;
class QListWidget;
class QMimeData;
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
// A label naming buddy, whose "&" marks the key that moves the focus there (Alt+key).
QLabel* BuddyLabel(const QString& name, const QString& text, QWidget* buddy);

void SetTextColour(QWidget& widget, const QColor& colour);
QColor TextColour(const QWidget& widget);

// The widget's background (a list's, a meter's empty part) is the button face colour.
void UseButtonFace(QWidget& widget);
// Whether a palette is dark: its window colour darker than its window text.
bool IsDarkPalette(const QPalette& palette);
// The colour a designed colour takes on palette, for a list (true) or for a label.
QColor ShownColour(const QColor& designed, const QPalette& palette, bool inList);
// Applies the designed colours of root and every widget under it to the current palette.
void RefreshColours(QWidget& root);

// target accepts files dropped on it (local files only, given as absolute paths); onDrop runs
// once the drop itself has finished, so that it may show dialogs.
void AcceptFileDrops(QWidget& target, std::function<void(const QStringList& paths)> onDrop);
// The local files of a drag, or nothing when it carries anything else.
QStringList DroppedFiles(const QMimeData* data);

// A label for a path: the text elided in the middle to the label's width, the whole path as
// its tooltip and as its accessible description.
class ElidedLabel final : public QLabel {
    Q_OBJECT

  public:
    explicit ElidedLabel(QWidget* parent);
    void SetFullText(const QString& text);
    QString FullText() const { return full_; }
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void Elide();
    QString full_;
};

// The lists' font: Courier New (a fixed-pitch font where it is missing), bold, 13 pixels.
QFont ListFont();

}  // namespace tarnel
