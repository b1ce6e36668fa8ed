#include "app/main_window.h"

#include <functional>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include "app/button_pictures.h"
#include "app/decrypt_page.h"
#include "app/dialog_runner.h"
#include "app/editor_page.h"
#include "app/encrypt_page.h"
#include "app/file_dialog.h"
#include "app/help_window.h"
#include "app/main_page.h"
#include "app/page_controls.h"
#include "app/password_dialogs.h"
#include "app/progress_dialogs.h"
#include "app/qt_host.h"
#include "app/qt_text.h"
#include "app/split_size_dialog.h"
#include "app/wipe_page.h"
#include "decrypt/decrypt_job.h"
#include "decrypt/decrypt_state.h"
#include "decrypt/open_source.h"
#include "encrypt/encrypt_job.h"
#include "host/list_commands.h"
#include "platform/os_random.h"
#include "wipe/wipe_job.h"

namespace tarnel {

TForm1::TForm1(Session& session, DecryptState& decrypt, DialogRunner& dialogs, TextPrinter& printer)
    : session_(session),
      decrypt_(decrypt),
      dialogs_(dialogs),
      printer_(printer),
      host_(std::make_unique<QtHost>(session, *this, dialogs)) {
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("Tarnel"));
    setWindowIcon(OwnPicture(Picture::Encrypt));

    TabbedNotebook1 = new QTabWidget(this);
    TabbedNotebook1->setObjectName(QStringLiteral("TabbedNotebook1"));
    TabbedNotebook1->tabBar()->setExpanding(false);
    TabbedNotebook1->setUsesScrollButtons(false);
    mainPage = new MainPage(TabbedNotebook1);
    encryptPage = new EncryptPage(TabbedNotebook1);
    decryptPage = new DecryptPage(TabbedNotebook1);
    wipePage = new WipePage(TabbedNotebook1);
    editorPage = new EditorPage(
        *host_, dialogs_, printer_, [this] { ShowHelpTopic(QStringLiteral("editor")); },
        TabbedNotebook1);
    // On a screen too small for a page the page scrolls, so that the window still fits.
    auto scrolled = [this](QWidget* page) {
        auto* area = new QScrollArea(TabbedNotebook1);
        area->setObjectName(page->objectName() + QStringLiteral("Scroller"));
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setWidget(page);
        return area;
    };
    TabbedNotebook1->addTab(scrolled(mainPage), QStringLiteral("Main"));
    TabbedNotebook1->addTab(scrolled(encryptPage), QStringLiteral("Encrypt"));
    TabbedNotebook1->addTab(scrolled(decryptPage), QStringLiteral("Decrypt"));
    TabbedNotebook1->addTab(scrolled(wipePage), QStringLiteral("Wipe"));
    TabbedNotebook1->addTab(scrolled(editorPage), QStringLiteral("Editor"));
    TabbedNotebook1->setCurrentIndex(kMainPageIndex);
    TabbedNotebook1->installEventFilter(this);
    setCentralWidget(TabbedNotebook1);

    FormCreate();

    FileDialog1 = new TFileDialog1(this);
    PasswordDlg = new TPasswordDlg(*host_, this);
    gauge = new Tgauge(this);
    Password2 = new TPassword2(this);
    slack = new Tslack(this);
    SplitSize = new TSplitSize(this);
    helpWindow = new HelpWindow(this);

    ConnectOptions();
    ConnectCommands();
    ConnectDrops();
    ShowDecryptTarget();
    FitToScreen();
}

void TForm1::FitToScreen() {
    FitOnScreen(*this, QSize(720, 460));
}

TForm1::~TForm1() = default;

void TForm1::FormCreate() {
    RandomizeSeed();
    // The combo boxes start on their first item, the lists' measuring font is the lists' own
    // (page_controls.cpp) and the editor's size follows the screen (EditorPage).
    session_.options = PageOptions{};
    session_.options.WipeDrive = PathFromQString(wipePage->WipeDrive->currentText());
    session_.lastDirectory = PathFromQString(QDir::currentPath());
}

void TForm1::ConnectOptions() {
    PageOptions& options = session_.options;
    auto index = []<typename Option>(QComboBox* combo, Option& field) {
        connect(combo, &QComboBox::currentIndexChanged, combo,
                [&field](int i) { field = OptionAt<Option>(i); });
    };
    auto checked = [](QCheckBox* box, bool& field) {
        connect(box, &QCheckBox::toggled, box, [&field](bool on) { field = on; });
    };
    index(encryptPage->EncryptSourceCB, options.EncryptSourceCB);
    index(encryptPage->EncryptTargetCB, options.EncryptTargetCB);
    index(encryptPage->EncryptAlgorithmCB, options.EncryptAlgorithmCB);
    checked(encryptPage->EncryptCompression, options.EncryptCompression);
    checked(encryptPage->EncryptHeaders, options.EncryptHeaders);
    index(decryptPage->DecryptSourceCB, options.DecryptSourceCB);
    index(decryptPage->DecryptTargetCB, options.DecryptTargetCB);
    index(wipePage->WipeSourceCB, options.WipeSourceCB);
    connect(wipePage->WipeDrive, &QComboBox::currentTextChanged, this,
            [&options](const QString& drive) { options.WipeDrive = PathFromQString(drive); });
    connect(wipePage->WipeSpinEdit, &QSpinBox::valueChanged, this,
            [&options](int passes) { options.WipeSpinEdit = passes; });
    checked(wipePage->WipeZeroCB, options.WipeZeroCB);
}

template <typename Command>
void TForm1::PageCommand(Command command) {
    JobGuard guard(session_);
    if (guard) {
        command();
    }
}

void TForm1::ConnectCommands() {
    connect(mainPage->MainHelpBtn, &QToolButton::clicked, this,
            [this] { ShowHelpTopic(QStringLiteral("main")); });
    connect(mainPage->MainExitBtn, &QToolButton::clicked, this, &QWidget::close);

    EncryptPage& e = *encryptPage;
    connect(e.EncryptAddBtn, &QToolButton::clicked, this,
            [this] { PageCommand([this] { AddFilesFromDialog(*host_, FileListId::Encrypt); }); });
    connect(e.EncryptRemoveBtn, &QToolButton::clicked, this,
            [this] { PageCommand([this] { RemoveSelectedFiles(*host_, FileListId::Encrypt); }); });
    connect(e.EncryptClearBtn, &QToolButton::clicked, this,
            [this] { PageCommand([this] { ClearFileList(*host_, FileListId::Encrypt); }); });
    // A job started by a button tells the user how it ended itself; the window does nothing
    // further with the outcome, which is there for the command line's exit status.
    connect(e.EncryptEncryptBtn, &QToolButton::clicked, this,
            [this] { (void)StartEncrypt(*host_); });
    connect(e.EncryptHelpBtn, &QToolButton::clicked, this,
            [this] { ShowHelpTopic(QStringLiteral("encrypt")); });
    connect(e.EncryptSourceCB, &QComboBox::currentIndexChanged, this,
            &TForm1::EncryptSourceCBChange);
    connect(e.EncryptListBox, &QListWidget::itemSelectionChanged, this,
            &TForm1::EncryptListBoxClick);

    DecryptPage& d = *decryptPage;
    connect(d.DecryptOpenBtn, &QToolButton::clicked, this, [this] {
        const OpenOutcome outcome = OpenSource(*host_, decrypt_);
        if (outcome == OpenOutcome::Listed && decrypt_.sourceKind == SourceKind::File) {
            decryptTarget_ = QFileInfo(PathToQString(decrypt_.sourcePath)).absolutePath();
        }
        ShowDecryptTarget();
    });
    connect(d.DecryptSelectBtn, &QToolButton::clicked, this,
            [this] { SelectAll(*host_, decrypt_); });
    connect(d.DecryptDecryptBtn, &QToolButton::clicked, this, [this] {
        DecryptSettings settings = ReadDecryptSettings(session_.options);
        settings.directory = PathFromQString(DecryptTargetDirectory());
        (void)StartDecrypt(*host_, decrypt_, settings);  // reports its own ending
    });
    connect(d.DecryptDirBtn, &QPushButton::clicked, this, &TForm1::ChooseDecryptTarget);
    connect(TabbedNotebook1, &QTabWidget::currentChanged, this, &TForm1::ShowDecryptTarget);
    connect(d.DecryptCloseBtn, &QToolButton::clicked, this,
            // Refused only while a job runs, which the guard shows; the button does nothing then.
            [this] { (void)CloseSource(*host_, decrypt_); });
    connect(d.DecryptHelpBtn, &QToolButton::clicked, this,
            [this] { ShowHelpTopic(QStringLiteral("decrypt")); });
    connect(d.DecryptListBox, &QListWidget::itemSelectionChanged, this,
            [this] { DecryptListClick(*host_, decrypt_); });

    WipePage& w = *wipePage;
    connect(w.WipeCopyBtn, &QToolButton::clicked, this,
            [this] { PageCommand([this] { CopyEncryptListToWipeList(*host_); }); });
    connect(w.WipeAddBtn, &QToolButton::clicked, this,
            [this] { PageCommand([this] { AddFilesFromDialog(*host_, FileListId::Wipe); }); });
    connect(w.WipeRemoveBtn, &QToolButton::clicked, this,
            [this] { PageCommand([this] { RemoveSelectedFiles(*host_, FileListId::Wipe); }); });
    connect(w.WipeClearBtn, &QToolButton::clicked, this,
            [this] { PageCommand([this] { ClearFileList(*host_, FileListId::Wipe); }); });
    connect(w.WipeWipeBtn, &QToolButton::clicked, this,
            [this] { (void)StartWipe(*host_); });  // reports its own ending
    connect(w.WipeHelpBtn, &QToolButton::clicked, this,
            [this] { ShowHelpTopic(QStringLiteral("wipe")); });
    connect(w.WipeSourceCB, &QComboBox::currentIndexChanged, this, &TForm1::WipeSourceCBChange);
    connect(w.WipeListBox, &QListWidget::itemSelectionChanged, this, &TForm1::WipeListBoxClick);

    gauge->onCancel = [this] { host_->PressGaugeCancel(); };
    slack->onCancel = [this] { host_->PressSlackCancel(); };
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) {
        // After the window is on the screen, as the designed FormShow runs after showing.
        QTimer::singleShot(0, this, &TForm1::FormShow);
    }
}

void TForm1::FormShow() {
    if (session_.commandLineFile.empty()) {
        return;
    }
    TabbedNotebook1->setCurrentIndex(kDecryptPageIndex);
    OpenArchive(SourceKind::File, std::string());
}

void TForm1::OpenArchive(SourceKind kind, const std::string& path) {
    // The command line's archive is the one Open takes when no path is given.
    const std::string opened = path.empty() ? session_.commandLineFile : path;
    const OpenOutcome outcome = OpenSource(*host_, decrypt_, kind, path);
    if (outcome == OpenOutcome::Listed && kind == SourceKind::File && !opened.empty()) {
        decryptTarget_ = QFileInfo(PathToQString(opened)).absolutePath();
    }
    ShowDecryptTarget();
}

void TForm1::OpenArchiveFromDesktop(const QString& path) {
    if (session_.JobRunning() || QApplication::activeModalWidget() != nullptr) {
        // Whatever runs now finishes first; then the archive is opened.
        QTimer::singleShot(250, this, [this, path] { OpenArchiveFromDesktop(path); });
        return;
    }
    TabbedNotebook1->setCurrentIndex(kDecryptPageIndex);
    OpenArchive(SourceKind::File, PathFromQString(path));
}

QString TForm1::DecryptTargetDirectory() const {
    return decryptTarget_.isEmpty() ? PathToQString(session_.lastDirectory) : decryptTarget_;
}

void TForm1::ShowDecryptTarget() {
    decryptPage->DecryptDirectory->SetFullText(DecryptTargetDirectory());
}

void TForm1::ChooseDecryptTarget() {
    JobGuard guard(session_);
    if (!guard) {
        return;
    }
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("DecryptDirDialog"));
    dialog.setWindowTitle(QStringLiteral("Select the directory for decrypted files"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setDirectory(DecryptTargetDirectory());
    if (dialogs_.Run(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    decryptTarget_ = QDir::cleanPath(dialog.selectedFiles().front());
    ShowDecryptTarget();
}

void TForm1::ConnectDrops() {
    AcceptFileDrops(*encryptPage, [this](const QStringList& paths) {
        AddDroppedFiles(FileListId::Encrypt, paths);
    });
    AcceptFileDrops(*wipePage,
                    [this](const QStringList& paths) { AddDroppedFiles(FileListId::Wipe, paths); });
    AcceptFileDrops(*decryptPage, [this](const QStringList& paths) {
        if (session_.JobRunning() || QFileInfo(paths.front()).isDir()) {
            return;
        }
        OpenArchive(SourceKind::File, PathFromQString(paths.front()));
    });
}

bool TForm1::event(QEvent* event) {
    if (event->type() == QEvent::ApplicationPaletteChange ||
        event->type() == QEvent::PaletteChange) {
        RefreshColours(*this);
    }
    return QMainWindow::event(event);
}

void TForm1::FormResize() {
    const int left = (TabbedNotebook1->width() - mainPage->MainUpperPanel->width()) / 2 - 5;
    mainPage->PlacePanels(left);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == TabbedNotebook1 && event->type() == QEvent::Resize) {
        FormResize();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        editorPage->refreshEditorCommands();
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (session_.JobRunning()) {
        event->ignore();
        host_->CancelRunningJob();
        return;
    }
    bool goOn = false;
    {
        JobGuard guard(session_);
        goOn = guard && editorPage->confirmEditorChanges();
    }
    if (goOn) {
        helpWindow->close();
        event->accept();
    } else {
        event->ignore();
    }
}

void TForm1::ShowHelpTopic(const QString& topic) {
    if (!helpWindow->ShowTopic(topic)) {
        host_->ShowError("The help file tarnel2.html cannot be found.");
    }
}

void TForm1::BringToFront(const QByteArray& activationToken) {
    if (!activationToken.isEmpty()) {
        qputenv("XDG_ACTIVATION_TOKEN", activationToken);
    }
    if (isMinimized()) {
        showNormal();
    }
    show();
    raise();
    activateWindow();
}

}  // namespace tarnel
