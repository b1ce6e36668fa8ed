// HelpWindow: the program's own help viewer. It shows the help file "tarnel2.html" (HTML with
// the topics "main", "encrypt", "decrypt", "wipe" and "editor" as anchors) at a named topic.
//
// Promises: HelpFilePath finds the file beside the running program first, then in the
// installed data directory; empty when neither exists. ShowTopic opens the file at the topic's
// anchor, shows the window and brings it to the front; links inside the file stay in the
// window, links to other places are not followed. false (nothing shown) when the file is
// missing: the caller reports it.
// Needs: Qt Widgets.
#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;

namespace tarnel {

QString HelpFilePath();

class HelpWindow final : public QWidget {
    Q_OBJECT

  public:
    explicit HelpWindow(QWidget* parent);

    bool ShowTopic(const QString& topic);
    QTextBrowser* browser() const { return browser_; }

  private:
    QTextBrowser* browser_;
};

}  // namespace tarnel
