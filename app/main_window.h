// `TForm1`: the main window of tarnel2. Its client area is the notebook `TabbedNotebook1` with
// the pages "Main", "Encrypt", "Decrypt", "Wipe" and "Editor" (indexes 0 to 4, tabs in one
// row); it owns the long-lived dialogs (`TFileDialog1`, `TPasswordDlg`, `Tgauge`, `TPassword2`,
// `Tslack`, `TSplitSize`, created in that order), the help window and the QtHost the jobs talk
// to.
//
// Promises:
// - Construction is FormCreate: the random generator is seeded (RandomizeSeed), the window is
//   resizable, every combo box shows its first item, the editors' font size follows the screen
//   width, `lastDirectory` is the current directory, and every control has its designed caption,
//   hint, items and state. The page options in the session follow the controls from then on.
// - FormShow (on every show): when `commandLineFile` is set, the Decrypt page is shown and Open
//   runs with that file. An archive handed over by a later start (OpenArchiveFromDesktop) or
//   dropped on the Decrypt page is opened the same way, as soon as no job or dialog runs.
//   Whenever an archive file is opened, the Decrypt page's target directory becomes the
//   archive's directory; its Change button picks another one.
// - The window takes 720x460 pixels, or less so that it fits the available geometry of its
//   screen (FitToScreen).
// - Files dropped on the Encrypt or Wipe page are added to its list as Add adds them (the
//   1000-line limit and its message); directories are refused with a message.
// - The designed colours follow the palette (page_controls.h) whenever it changes.
// - FormResize keeps both Main page panels at (notebook width - panel width) div 2 - 5.
// - Closing (Exit, the close control) asks `confirmEditorChanges` and closes only on true;
//   while a job runs, closing is that job's Cancel and the window stays.
// - Activation refreshes the editor commands. The enabling rules of the two file lists live in
//   main_window_lists.cpp.
// - Every button hands its work to the engine (encrypt/, decrypt/, host/list_commands.h, the
//   wipe dispatch); no page command starts while a job runs.
// Needs: a Session and a DecryptState that outlive it, a DialogRunner, a TextPrinter.
#pragma once

#include <QMainWindow>

#include <memory>
#include <string>

#include "decrypt/decrypt_state.h"
#include "host/host.h"
#include "host/session.h"

class QTabWidget;

namespace tarnel {

class DecryptPage;
class DialogRunner;
class EditorPage;
class EncryptPage;
class HelpWindow;
class MainPage;
class QtHost;
class TFileDialog1;
class TPassword2;
class TPasswordDlg;
class TSplitSize;
class Tgauge;
class TextPrinter;
class Tslack;
class WipePage;

inline constexpr int kMainPageIndex = 0;
inline constexpr int kEncryptPageIndex = 1;
inline constexpr int kDecryptPageIndex = 2;
inline constexpr int kWipePageIndex = 3;
inline constexpr int kEditorPageIndex = 4;

class TForm1 final : public QMainWindow {
    Q_OBJECT

  public:
    TForm1(Session& session, DecryptState& decrypt, DialogRunner& dialogs, TextPrinter& printer);
    ~TForm1() override;

    QtHost& host() { return *host_; }
    Session& session() { return session_; }

    void ShowHelpTopic(const QString& topic);
    // A later start asked this instance to come to the front.
    void BringToFront(const QByteArray& activationToken);
    // The file manager asked a later start to open this archive.
    void OpenArchiveFromDesktop(const QString& path);
    void FitToScreen();

    // Files dropped on a list's page.
    void AddDroppedFiles(FileListId id, const QStringList& paths);
    // Where "Disk File(s)" go: the page's target directory, else `lastDirectory`.
    QString DecryptTargetDirectory() const;

    // The rules of the Encrypt and Wipe lists.
    void refreshListSummary(FileListId id);
    void EncryptSourceCBChange();
    void WipeSourceCBChange();
    void EncryptListBoxClick();
    void WipeListBoxClick();

    QTabWidget* TabbedNotebook1;
    MainPage* mainPage;
    EncryptPage* encryptPage;
    DecryptPage* decryptPage;
    WipePage* wipePage;
    EditorPage* editorPage;

    TFileDialog1* FileDialog1;
    TPasswordDlg* PasswordDlg;
    Tgauge* gauge;
    TPassword2* Password2;
    Tslack* slack;
    TSplitSize* SplitSize;
    HelpWindow* helpWindow;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void FormCreate();
    void FormShow();
    void FormResize();
    void ConnectOptions();
    void ConnectCommands();
    // A page command under the "job running" guard.
    template <typename Command>
    void PageCommand(Command command);
    void SyncListSelection(FileListId id);
    void OpenArchive(SourceKind kind, const std::string& path);
    void ShowDecryptTarget();
    void ChooseDecryptTarget();
    void ConnectDrops();

    Session& session_;
    DecryptState& decrypt_;
    DialogRunner& dialogs_;
    TextPrinter& printer_;
    std::unique_ptr<QtHost> host_;
    QString decryptTarget_;  // empty: `lastDirectory`
};

}  // namespace tarnel
