// The Editor page (index 4): `Editor1`, the tool bar `EditorPanel1` (`EditorNewSB` ...
// `EditorHelpSB`, `Label1` "F10=menu"), the status bar `EditorPanel2` (`EditorPanel3` the file
// name, `EditorPanel4` "modified", `EditorPanel5` "insert"/"overwrite", `EditorPanel6` the
// caret's line and column) and the popup menu `EditorMenu` (`EdPop01` ... `EdPop11`).
//
// Promises:
// - `Editor1` wraps words, uses Courier New (fixed pitch) at EditorPointSize of the screen, starts
//   empty, unmodified, in insert mode; Insert toggles overwrite mode (block caret). A line is a
//   paragraph: the status panel counts paragraphs, and text travels to and from the jobs one
//   paragraph a line, as UTF-8 (bytes that are not UTF-8 shown as Latin-1).
// - New, Open and Save follow the page's rules, with `confirmEditorChanges` before New and Open;
//   Open and Save leave `lastDirectory` at the chosen file's directory. Files are read as UTF-8
//   (Latin-1 when they are not) and saved as UTF-8, one line per paragraph, through a temporary
//   file so that a failed save leaves the old file whole. The file name is kept as chosen.
// - A file dropped on `Editor1` is opened as Open opens the chosen file (`confirmEditorChanges`
//   first); `lastDirectory` stays, as no dialog was used. Dropped text is inserted as usual.
// - Print prints the whole text through the TextPrinter: see app/text_printer.h.
// - `refreshEditorCommands` runs before every key press, after every mouse release and clipboard
//   command, and on activation; F10 opens `EditorMenu` at the main window's left edge + 75, top
//   edge + 120; a right press opens it at the pointer.
// - New, Open, Save, printer setup and Print do nothing while a job runs.
// Needs: a Host (message boxes, session), a DialogRunner, a TextPrinter, the help action.
#pragma once

#include <QPlainTextEdit>
#include <QWidget>

#include <functional>

#include "host/host.h"
#include "host/line_store.h"

class QAction;
class QFileDialog;
class QLabel;
class QMenu;
class QToolButton;

namespace tarnel {

class DialogRunner;
class TextPrinter;

// `Editor1`: the text editor with the page's key and mouse handlers.
class TextEditor final : public QPlainTextEdit {
    Q_OBJECT

  public:
    explicit TextEditor(QWidget* parent);

    // Runs before the key takes its editing meaning; true when it was used up.
    std::function<bool(QKeyEvent&)> onKeyDown;
    std::function<void(QPoint globalPosition)> onRightPress;
    std::function<void()> onMouseUp;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// 9 points on screens 640 pixels wide or less, else 10.
int EditorPointSize(int screenWidth);

class EditorPage final : public QWidget {
    Q_OBJECT

  public:
    EditorPage(Host& host, DialogRunner& dialogs, TextPrinter& printer,
               std::function<void()> showHelp, QWidget* parent);

    bool confirmEditorChanges();
    void refreshEditorCommands();
    void showEditorStatus();

    // For the jobs.
    void ReadText(LineStore& into) const;
    void SetText(const LineStore& text);
    void SetFileName(const QString& name);
    void SetModified(bool modified);
    QString FileName() const { return fileName_; }
    QStringList Paragraphs() const;
    // Where F10 opens the menu.
    QPoint MenuPosition() const;

    void OpenDroppedFile(const QString& path);

    void EditorNewSBClick();
    void EditorOpenSBClick();
    void EditorSaveSBClick();
    void EditorSetupSBClick();
    void EditorPrintSBClick();
    void EditorCutSBClick();
    void EditorCopySBClick();
    void EditorPasteSBClick();
    void EditorDeleteSBClick();
    void EditorSelectAllSBClick();

    TextEditor* Editor1;
    QMenu* EditorMenu;

  private:
    bool Editor1KeyDown(QKeyEvent& event);
    void BuildMenu();
    bool SaveTo(const QString& path);
    bool LoadFrom(const QString& path);
    void ShowFileName();

    Host& host_;
    DialogRunner& dialogs_;
    TextPrinter& printer_;
    std::function<void()> showHelp_;

    QToolButton* EditorCutSB;
    QToolButton* EditorCopySB;
    QToolButton* EditorPasteSB;
    QToolButton* EditorDeleteSB;
    QLabel* EditorPanel3;
    QLabel* EditorPanel4;
    QLabel* EditorPanel5;
    QLabel* EditorPanel6;
    QAction* EdPop06;
    QAction* EdPop07;
    QAction* EdPop08;
    QAction* EdPop09;
    QFileDialog* OpenDialog1;
    QFileDialog* SaveDialog1;
    QString fileName_;
};

}  // namespace tarnel
