// DialogRunner: how the desktop program shows a modal dialog. Every modal dialog of tarnel2
// (message boxes, the open and save dialogs, `TFileDialog1`, the password dialogs, `TSplitSize`,
// the printer setup) is shown through one runner, so that the GUI tests can answer each one by
// driving the real dialog, deterministically, instead of a nested event loop they cannot reach.
//
// Promises: Run returns after the dialog has closed, with its result code (QDialog::Accepted
// or Rejected; for a message box the caller reads the clicked button from the box itself). The
// dialog's own show handlers run as they would in exec().
// Needs: Qt Widgets.
#pragma once

#include <QDialog>

namespace tarnel {

class DialogRunner {
  public:
    DialogRunner() = default;
    virtual ~DialogRunner() = default;
    DialogRunner(const DialogRunner&) = delete;
    DialogRunner& operator=(const DialogRunner&) = delete;

    virtual int Run(QDialog& dialog) = 0;
};

// The program's runner: the dialog's own modal event loop.
class ExecDialogRunner final : public DialogRunner {
  public:
    int Run(QDialog& dialog) override { return dialog.exec(); }
};

}  // namespace tarnel
