// Text between the engine and the widgets. The engine holds text as bytes (UTF-8 where it was
// typed, whatever an archive or a file held otherwise); the widgets hold QString.
//
// Promises: ToQString decodes UTF-8 and, when the bytes are not valid UTF-8, shows them as
// Latin-1, so that no byte is lost on the way to the screen. Paths go through the system's file
// name coding (QFile::encodeName / decodeName). ScreenText escapes what a name may hold
// (platform/shown_text.h); MessageText does the same and turns the system's "\r" line breaks into
// the widgets' "\n". PlainLabel makes a label that never interprets its text as rich text.
// Needs: Qt Core and Widgets.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <string>
#include <string_view>

class QLabel;
class QWidget;

namespace tarnel {

QString ToQString(std::string_view bytes);
std::string ToUtf8(const QString& text);
QString PathToQString(std::string_view path);
std::string PathFromQString(const QString& path);
// Names and every text that carries them, on their way to a widget: escaped by the engine's
// one rule (platform/shown_text.h), so that a control, a bidirectional control or a byte that is
// not UTF-8 shows as "\xNN" instead of acting on the text around it.
QString ScreenText(std::string_view bytes);
QString MessageText(std::string_view text);

// A label with Qt::PlainText: names from archives and files are shown as they are.
QLabel* PlainLabel(const QString& text, QWidget* parent);

// Moves a top-level widget to the middle of the screen it is on.
void CentreOnScreen(QWidget& window);

// Sizes a top-level window to its preferred size, or smaller so that it fits the available
// geometry (frame included) of its screen, never below what its layout needs, and centres it
// there; where even that does not fit, its title bar and left edge stay on the screen.
void FitOnScreen(QWidget& window, QSize preferred, const QRect& available);
void FitOnScreen(QWidget& window, QSize preferred);

}  // namespace tarnel
