// `TFileDialog1`: the program's own multi-select file selection dialog, used by Add on the
// Encrypt and Wipe pages.
//
// Controls: `Label1` "File Name:", `Edit1` (the name box), `FileListBox1` (the files of the
// current directory that match the mask; several can be selected), `Label2`
// "List Files of Type:", `FilterComboBox1` ("All files (*.*)"), `Label3` "Directories:", `Label4`
// (the current directory), `DirectoryListBox1` (the directory tree: the current directory's
// ancestors and subdirectories; activating one makes it current), `Label5` "Drives:",
// `DriveComboBox1` (the mounted filesystems), `BitBtn1` "OK", `BitBtn2` "All", `BitBtn3`
// "Cancel" (also Escape).
//
// Promises:
// - The dialog can be resized (540x340 at first); `Label4` elides the directory in the middle
//   and shows it whole as its tooltip.
// - Every show opens in the directory given to Prepare (the list's `lastDirectory`; the current
//   directory when that cannot be read), re-reads the list with the mask "*.*", leaves "*.*"
//   in `Edit1` and gives it the focus.
// - OK (or a double click in the list): an empty name box resets the mask; a name box holding
//   "*" or "?" becomes the mask and the dialog stays open; otherwise the dialog closes. All
//   selects every line and writes "n of n files selected"; Cancel empties the name box and
//   closes. After a mouse or key release in the list the name box shows the one selected name,
//   or "s of n files selected" for two or more.
// - Result gives what was chosen as data: the selected lines as full paths (so names holding
//   "*" or "?" can be added too), or the one typed name joined to the directory, or Cancelled
//   for an empty name box. Names are never folded.
// - The list holds regular files (links to them included) whose names do not start with ".",
//   sorted without regard to case; the mask matches without regard to case, "*.*" and "*"
//   match every name, several patterns are separated by ";".
// Needs: Qt Widgets, platform/mounts.h (drives), host/host.h (FileSelection).
#pragma once

#include <QDialog>
#include <QString>

#include "host/host.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace tarnel {

class ElidedLabel;

class TFileDialog1 final : public QDialog {
    Q_OBJECT

  public:
    explicit TFileDialog1(QWidget* parent);

    void Prepare(const QString& caption, const QString& directory);
    FileSelection Result() const;
    QString Directory() const { return directory_; }

    // The mask rule of the list, for the tests of the dialog.
    static bool MatchesMask(const QString& name, const QString& mask);

  protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FormShow();
    void OKClick();
    void AllClick();
    void ListReleased();
    void CurrentLineChanged();
    void SetMask(const QString& mask);
    void SetDirectory(const QString& directory);
    void ReadFileList();
    void ReadDirectoryList();
    void ReadDrives();
    void ShowNameForCurrentLine();
    void MakeResult(FileSelection::Kind kind);

    ElidedLabel* Label4;
    QLineEdit* Edit1;
    QListWidget* FileListBox1;
    QComboBox* FilterComboBox1;
    QListWidget* DirectoryListBox1;
    QComboBox* DriveComboBox1;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QPushButton* BitBtn3;

    QString startDirectory_;
    QString directory_;
    QString mask_ = QStringLiteral("*.*");
    FileSelection result_;
};

}  // namespace tarnel
