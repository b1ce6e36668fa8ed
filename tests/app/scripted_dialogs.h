// ScriptedDialogs: the DialogRunner of the GUI tests. Each modal dialog the program shows is
// matched, in order, with a step the test queued: the dialog's object name and a script that
// drives the real dialog (types, ticks, clicks its buttons) until it closes. The dialog is
// shown without a nested event loop, so everything stays deterministic.
//
// Promises: a dialog that comes when no step is queued, or under another name than the step
// expects, or that the script leaves open, is a test failure (QTest::qFail, naming the dialog
// and, for a message box, its text); the dialog is then rejected so the program goes on. Steps
// still queued at the end are reported by Unused.
// Needs: Qt Test, app/dialog_runner.h.
#pragma once

#include <QAbstractButton>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

#include "app/dialog_runner.h"

namespace tarnel::test {

using Script = std::function<void(QDialog&)>;

class ScriptedDialogs final : public DialogRunner {
  public:
    void Expect(const QString& objectName, Script script);
    int Run(QDialog& dialog) override;

    // What is still queued: "" when every step was used.
    QString Unused() const;
    void Forget() { steps_.clear(); }
    // Every dialog shown, as its object name, and for message boxes ": " and the text.
    QStringList shown;

  private:
    struct Step {
        QString objectName;
        Script script;
    };
    std::deque<Step> steps_;
};

// The button of a message box that answers as button does (standard or the box's own).
QAbstractButton* MessageBoxButton(const QMessageBox& box, QMessageBox::StandardButton button);

// Scripts.
Script ClickButton(const QString& buttonName);
Script Reject();
// A message box: its text must be text ("\r" as on the system), then button is pressed.
Script AnswerBox(QMessageBox::StandardButton button, const QString& text);
// A message box whose text matches pattern (a regular expression over the shown text, with
// "\n" for a line break); capture receives the text.
Script AnswerMatching(QMessageBox::StandardButton button, const QString& pattern,
                      QString* capture = nullptr);
// A QFileDialog: path is chosen and accepted.
Script ChooseFile(const QString& path);
// `TPasswordDlg`: the password typed into both edits, then OK.
Script EncryptPasswordScript(const QString& password);
// `TPassword2`: the password typed, then OK.
Script DecryptPasswordScript(const QString& password);

}  // namespace tarnel::test
