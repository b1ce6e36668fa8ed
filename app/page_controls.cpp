/*
 * Creates the pages' widgets, maps their colours to the current palette and handles dropped files
 * and long paths. A widget keeps its designed colour and its background choice as dynamic
 * properties; ApplyColour turns them into palette entries, both when they are set and when
 * RefreshColours walks the widget tree after a palette change. Behaviour is added to standard
 * widgets through event filters that are children of the widget they watch, so they live as long
 * as it does. Dropped paths go through DroppedFiles to a callback that runs from the event loop.
 */
#include "app/page_controls.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <initializer_list>
#include <utility>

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
    // The button shows no text, so the hint also has to serve as its name for assistive tools.
    button->setAccessibleName(hint);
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
    UseButtonFace(*list);
    SetTextColour(*list, textColour);
    return list;
}

namespace {

// A drop-down list takes Alt and a letter for its own keyboard search, so that a page's
// mnemonics would stop working while it has the focus: it leaves them to the page.
class LeaveMnemonics final : public QObject {
  public:
    using QObject::QObject;

  protected:
    // Returning true keeps the key from the combo box, while ignoring the event lets it go on to
    // shortcut handling and the parent. Alt+E is taken away like this; Alt+Down still reaches the
    // combo box, because only the letters A to Z are caught. Combinations with Ctrl pass through
    // as well.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if ((key->modifiers() & Qt::AltModifier) != 0 &&
                (key->modifiers() & Qt::ControlModifier) == 0 && key->key() >= Qt::Key_A &&
                key->key() <= Qt::Key_Z) {
                event->ignore();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

QComboBox* DropDownList(const QString& name, const QStringList& items, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(false);
    combo->addItems(items);
    combo->installEventFilter(new LeaveMnemonics(combo));
    return combo;
}

QLabel* NamedLabel(const QString& name, const QString& text, QWidget* parent) {
    QLabel* label = PlainLabel(text, parent);
    label->setObjectName(name);
    return label;
}

// The label becomes a sibling of the buddy, so the buddy must exist and already have its parent
// when this is called.
QLabel* BuddyLabel(const QString& name, const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text, buddy->parentWidget());
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setBuddy(buddy);
    // A combo box would be read by its current item alone.
    if (buddy->accessibleName().isEmpty()) {
        // The mnemonic mark is not part of the spoken name: "&Source" becomes "Source". A name set
        // earlier is kept.
        buddy->setAccessibleName(QString(text).remove(QLatin1Char('&')));
    }
    return label;
}

namespace {

// Property names under which a widget carries its colour settings. ApplyColour leaves a widget
// with neither property untouched.
const char* const kDesignedColour = "tarnelDesignedColour";
const char* const kButtonFace = "tarnelButtonFace";

void ApplyColour(QWidget& widget) {
    const QVariant designed = widget.property(kDesignedColour);
    const bool buttonFace = widget.property(kButtonFace).toBool();
    if (!designed.isValid() && !buttonFace) {
        return;
    }
    // Colours are derived from the application's palette, not from the widget's own, which may
    // already hold the result of an earlier mapping and would hide a change between light and
    // dark.
    const QPalette base = QApplication::palette(&widget);
    QPalette palette = widget.palette();
    if (designed.isValid()) {
        const bool inList = qobject_cast<QAbstractItemView*>(&widget) != nullptr;
        const QColor colour = ShownColour(designed.value<QColor>(), base, inList);
        // Both roles are set because views draw with Text and labels with WindowText. Without a
        // group argument the colour holds for the active, inactive and disabled states alike.
        palette.setColor(QPalette::Text, colour);
        palette.setColor(QPalette::WindowText, colour);
    }
    if (buttonFace) {
        // The button colour may differ between the groups, so each group gets its own value as
        // background.
        for (const QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, QPalette::Base, base.color(group, QPalette::Button));
        }
    }
    widget.setPalette(palette);
}

}  // namespace

void UseButtonFace(QWidget& widget) {
    widget.setProperty(kButtonFace, true);
    ApplyColour(widget);
}

void SetTextColour(QWidget& widget, const QColor& colour) {
    widget.setProperty(kDesignedColour, colour);
    ApplyColour(widget);
}

// Returns the colour as shown after mapping, which on a dark palette can differ from the one given
// to SetTextColour.
QColor TextColour(const QWidget& widget) {
    return qobject_cast<const QLabel*>(&widget) != nullptr
               ? widget.palette().color(QPalette::WindowText)
               : widget.palette().color(QPalette::Text);
}

// A window of lightness 32 with text of 240 is dark; equal values count as light.
bool IsDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

QColor ShownColour(const QColor& designed, const QPalette& palette, bool inList) {
    if (!IsDarkPalette(palette)) {
        return designed;
    }
    // Grey is tested before the general list case, so that a list out of use still looks
    // different: in a dark list purple gives the normal Text colour, grey the disabled one.
    if (designed == kGrey) {
        return palette.color(QPalette::Disabled, inList ? QPalette::Text : QPalette::WindowText);
    }
    if (inList) {
        return palette.color(QPalette::Text);
    }
    if (designed == kNavy) {
        return palette.color(QPalette::Link);
    }
    if (designed == kPurple || designed == kMaroon) {
        return palette.color(QPalette::LinkVisited);
    }
    // Black ends here, as does any colour without a rule of its own above.
    return palette.color(QPalette::WindowText);
}

void RefreshColours(QWidget& root) {
    ApplyColour(root);
    // findChildren searches all levels but leaves out the root itself, which is why the root is
    // handled separately.
    for (QWidget* child : root.findChildren<QWidget*>()) {
        ApplyColour(*child);
    }
}

namespace {

class FileDropFilter final : public QObject {
  public:
    FileDropFilter(QObject* parent, std::function<void(const QStringList&)> onDrop)
        : QObject(parent), onDrop_(std::move(onDrop)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                auto* drag = static_cast<QDropEvent*>(event);
                // The content is checked on entering and on every move. Returning true keeps the
                // widget's own drag handling out; for other content the widget decides.
                if (!DroppedFiles(drag->mimeData()).isEmpty()) {
                    drag->acceptProposedAction();
                    return true;
                }
                return false;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                const QStringList paths = DroppedFiles(drop->mimeData());
                if (paths.isEmpty()) {
                    return false;
                }
                drop->acceptProposedAction();
                // The paths are captured by value because the mime data belongs to the drag and
                // may be gone when the timer fires. With the filter as context object, the call is
                // dropped if the target is destroyed first.
                QTimer::singleShot(0, this, [this, paths] { onDrop_(paths); });
                return true;
            }
            default:
                return QObject::eventFilter(watched, event);
        }
    }

  private:
    std::function<void(const QStringList&)> onDrop_;
};

}  // namespace

void AcceptFileDrops(QWidget& target, std::function<void(const QStringList& paths)> onDrop) {
    // Without this the widget gets no drag events and the filter would have nothing to see.
    target.setAcceptDrops(true);
    target.installEventFilter(new FileDropFilter(&target, std::move(onDrop)));
}

// All or nothing: two local files together with one web address give an empty list, not two paths.
// Directories are local files here too; AddDroppedFiles sorts them out later.
QStringList DroppedFiles(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) {
        return {};
    }
    QStringList paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) {
            return {};
        }
        paths.append(QFileInfo(url.toLocalFile()).absoluteFilePath());
    }
    return paths;
}

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    // A path may contain characters that look like markup, and these must be shown as they are.
    setTextFormat(Qt::PlainText);
}

// The full path is kept apart from the label's text, which after Elide may be only a shortened
// form and could not be widened again.
void ElidedLabel::SetFullText(const QString& text) {
    full_ = text;
    setToolTip(text);
    setAccessibleDescription(text);
    Elide();
}

// A plain QLabel asks for at least the width of its text, so a long path would stop the window
// from shrinking. The width here does not depend on the path; only the height comes from QLabel.
QSize ElidedLabel::minimumSizeHint() const {
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("/...//")),
                 QLabel::minimumSizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void ElidedLabel::Elide() {
    // The elision starts from the full text each time, so a label that grows shows more of the
    // path again. The width is held at zero or above because margins can exceed a very small
    // label.
    setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(0, contentsRect().width())));
}

}  // namespace tarnel
