/*
 * Lets the user pick files by walking directories and drives and filtering names with a wildcard
 * mask. `directory_` and `mask_` decide what the lists show, and a change to either reads the
 * affected lists again. The name box has three uses: it shows the mask, one file name, or a count
 * of selected files, and OK decides what to do from that text. Call `Prepare` before showing the
 * dialog, since the show event fills the lists, and read `Result` after it closes.
 */
#include "app/file_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/drive_list.h"
#include "app/page_controls.h"
#include "app/qt_text.h"
#include "host/file_list.h"

namespace tarnel {

namespace {

// Written into the name box by `SelectedText` and searched for by `OKClick`, so both must use this
// same constant.
const QString kFilesSelected = QStringLiteral(" files selected");
// Directory lines keep their full path under this role, because their visible text is only an
// indented name.
constexpr int kPathRole = Qt::UserRole;

// The root already ends in a slash: "/" and "etc" give "/etc", while "/usr" and "lib" give
// "/usr/lib".
QString JoinPath(const QString& directory, const QString& name) {
    return directory.endsWith(QLatin1Char('/')) ? directory + name
                                                : directory + QLatin1Char('/') + name;
}

// The directory entries are read unsorted, so this alone sets the order of both lists.
// `FileListLess` takes paths in their `std::string` form, hence the conversion at each comparison.
void SortNames(QStringList& names) {
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return FileListLess(PathFromQString(a), PathFromQString(b));
    });
}

// For example, 3 and 12 give "3 of 12 files selected".
QString SelectedText(qsizetype selected, qsizetype lines) {
    return QString::number(selected) + QStringLiteral(" of ") + QString::number(lines) +
           kFilesSelected;
}

}  // namespace

// The mask is a list separated by semicolons, and one fitting pattern is enough: "*.cpp; *.h"
// accepts "Main.H". Spaces around a pattern are dropped. An empty mask holds no pattern and
// accepts nothing.
bool TFileDialog1::MatchesMask(const QString& name, const QString& mask) {
    const QStringList patterns = mask.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString pattern : patterns) {
        pattern = pattern.trimmed();
        // As on the system the dialog comes from, "*.*" matches names without a dot too.
        if (pattern == QLatin1String("*.*") || pattern == QLatin1String("*")) {
            return true;
        }
        const QRegularExpression expression = QRegularExpression::fromWildcard(
            pattern, Qt::CaseInsensitive, QRegularExpression::UnanchoredWildcardConversion);
        // The pattern must cover the whole name, so "*.h" refuses "a.hpp". Only the pattern's text
        // is carried over from `expression`, so case insensitivity has to be given again.
        const QRegularExpression anchored(QRegularExpression::anchoredPattern(expression.pattern()),
                                          QRegularExpression::CaseInsensitiveOption);
        if (anchored.match(name).hasMatch()) {
            return true;
        }
    }
    return false;
}

// The lists stay empty here and are filled when the dialog is shown. The order in which the
// controls are created is also their tab order.
TFileDialog1::TFileDialog1(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TFileDialog1"));
    setWindowTitle(QStringLiteral("Select Files"));
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);

    QLabel* Label1 = PlainLabel(QStringLiteral("File Name:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(QStringLiteral("*.*"), this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Label1->setBuddy(Edit1);
    FileListBox1 = new QListWidget(this);
    FileListBox1->setObjectName(QStringLiteral("FileListBox1"));
    FileListBox1->setAccessibleName(QStringLiteral("Files"));
    FileListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    QLabel* Label2 = PlainLabel(QStringLiteral("List Files of Type:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    FilterComboBox1 = new QComboBox(this);
    FilterComboBox1->setObjectName(QStringLiteral("FilterComboBox1"));
    // The second argument is the mask that the handler below passes to `SetMask`; the first is
    // only what the user reads.
    FilterComboBox1->addItem(QStringLiteral("All files (*.*)"), QStringLiteral("*.*"));
    Label2->setBuddy(FilterComboBox1);

    QLabel* Label3 = PlainLabel(QStringLiteral("Directories:"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label4 = new ElidedLabel(this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setMinimumWidth(180);
    DirectoryListBox1 = new QListWidget(this);
    DirectoryListBox1->setObjectName(QStringLiteral("DirectoryListBox1"));
    DirectoryListBox1->setAccessibleName(QStringLiteral("Directories"));
    Label3->setBuddy(DirectoryListBox1);
    QLabel* Label5 = PlainLabel(QStringLiteral("Drives:"), this);
    Label5->setObjectName(QStringLiteral("Label5"));
    DriveComboBox1 = new QComboBox(this);
    DriveComboBox1->setObjectName(QStringLiteral("DriveComboBox1"));
    Label5->setBuddy(DriveComboBox1);

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("All"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn3 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    for (QPushButton* button : {BitBtn1, BitBtn2, BitBtn3}) {
        // Otherwise the dialog would make one of these its default button by itself. `eventFilter`
        // gives OK that role only while the name box or the file list has the focus, so Enter in
        // the directory list opens a directory without also pressing OK.
        button->setAutoDefault(false);
    }

    auto* layout = new QGridLayout(this);
    layout->addWidget(Label1, 0, 0);
    layout->addWidget(Edit1, 1, 0);
    layout->addWidget(FileListBox1, 2, 0);
    layout->addWidget(Label2, 3, 0);
    layout->addWidget(FilterComboBox1, 4, 0);
    layout->addWidget(Label3, 0, 1);
    layout->addWidget(Label4, 1, 1);
    layout->addWidget(DirectoryListBox1, 2, 1);
    layout->addWidget(Label5, 3, 1);
    layout->addWidget(DriveComboBox1, 4, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn3);
    buttons->addStretch();
    layout->addLayout(buttons, 1, 2, 4, 1);
    layout->setColumnMinimumWidth(0, 200);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(2, 1);
    setSizeGripEnabled(true);
    resize(540, 340);

    connect(BitBtn1, &QPushButton::clicked, this, &TFileDialog1::OKClick);
    connect(BitBtn2, &QPushButton::clicked, this, &TFileDialog1::AllClick);
    connect(BitBtn3, &QPushButton::clicked, this, &TFileDialog1::reject);
    connect(FileListBox1, &QListWidget::itemDoubleClicked, this, &TFileDialog1::OKClick);
    connect(FileListBox1, &QListWidget::currentItemChanged, this,
            &TFileDialog1::CurrentLineChanged);
    connect(FilterComboBox1, &QComboBox::activated, this,
            [this](int index) { SetMask(FilterComboBox1->itemData(index).toString()); });
    // The path is copied out of the item first, because `SetDirectory` clears the list and so
    // deletes the item.
    connect(DirectoryListBox1, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { SetDirectory(item->data(kPathRole).toString()); });
    // `activated` reports the user's choices only. Filling the box in `ReadDrives` or setting its
    // index in `ReadDirectoryList` therefore does not lead back into `SetDirectory`.
    connect(DriveComboBox1, &QComboBox::activated, this,
            [this](int index) { SetDirectory(DriveComboBox1->itemText(index)); });

    // Focus and key events reach the list itself, but mouse events go to its viewport, so both are
    // watched.
    Edit1->installEventFilter(this);
    FileListBox1->installEventFilter(this);
    FileListBox1->viewport()->installEventFilter(this);
}

// Only stores the starting point; `FormShow` checks and uses it. Clearing the result keeps the
// answer of an earlier use from being read as the new one.
void TFileDialog1::Prepare(const QString& caption, const QString& directory) {
    setWindowTitle(caption);
    startDirectory_ = directory;
    result_ = FileSelection{};
}

// The base class may place the dialog itself, so centring comes after it. A dialog shown again
// goes back to its start directory and to the "*.*" mask.
void TFileDialog1::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CentreOnScreen(*this);
    FormShow();
}

// The drives come first, since `ReadDirectoryList` looks up the current drive among them. An empty
// or unreadable start directory is replaced by the process's current one.
void TFileDialog1::FormShow() {
    ReadDrives();
    const QString start = !startDirectory_.isEmpty() && QDir(startDirectory_).isReadable()
                              ? startDirectory_
                              : QDir::currentPath();
    directory_ = QDir::cleanPath(QDir(start).absolutePath());
    ReadDirectoryList();
    Edit1->setFocus();
    // An empty mask is stored without reading anything, so the files are read once, by the next
    // call.
    SetMask(QString());
    SetMask(QStringLiteral("*.*"));
}

void TFileDialog1::SetMask(const QString& mask) {
    mask_ = mask;
    if (!mask_.isEmpty()) {
        ReadFileList();
    }
}

// Serves both the directory list and the drive box. An empty or unreadable directory is ignored,
// and both lists stay as they are. The path is made absolute and cleaned, "/usr/lib/.." becoming
// "/usr", because `ReadDirectoryList` makes one line of each part.
void TFileDialog1::SetDirectory(const QString& directory) {
    if (directory.isEmpty() || !QDir(directory).isReadable()) {
        return;
    }
    directory_ = QDir::cleanPath(QDir(directory).absolutePath());
    ReadDirectoryList();
    ReadFileList();
}

// Leaves out hidden files, as the filter does not ask for them. The name box goes back to the
// mask, fully selected so that typing replaces it; a name shown there before is lost.
void TFileDialog1::ReadFileList() {
    QStringList names;
    const QDir dir(directory_);
    for (const QString& name : dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        if (MatchesMask(name, mask_)) {
            names.append(name);
        }
    }
    SortNames(names);
    FileListBox1->clear();
    FileListBox1->addItems(names);
    Edit1->setText(mask_);
    Edit1->selectAll();
}

// Shows the way down from the root, then the subdirectories one level deeper. For "/usr/lib" the
// lines are "/", "usr" indented by 2 spaces, "lib" by 4, and each subdirectory of "lib" by 6. For
// the root itself there are no parts, and its subdirectories are indented by 2.
void TFileDialog1::ReadDirectoryList() {
    Label4->SetFullText(directory_);
    DirectoryListBox1->clear();
    QStringList parts = directory_.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path = QStringLiteral("/");
    auto addLine = [this](const QString& text, const QString& fullPath, int depth) {
        auto* item = new QListWidgetItem(QString(depth * 2, QLatin1Char(' ')) + text);
        item->setData(kPathRole, fullPath);
        DirectoryListBox1->addItem(item);
        return item;
    };
    QListWidgetItem* current = addLine(QStringLiteral("/"), path, 0);
    int depth = 0;
    for (const QString& part : parts) {
        path = JoinPath(path, part);
        current = addLine(part, path, ++depth);
    }
    QStringList subdirectories =
        QDir(directory_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    SortNames(subdirectories);
    for (const QString& name : subdirectories) {
        addLine(name, JoinPath(directory_, name), depth + 1);
    }
    // `current` still points to the open directory, as the loop over the subdirectories ignores
    // what `addLine` returns. Making it current does not activate it, so no directory change
    // follows.
    DirectoryListBox1->setCurrentItem(current);

    const std::string drive = CurrentDrive(BrowseDrives(), PathFromQString(directory_));
    const int index = DriveComboBox1->findText(PathToQString(drive));
    // `findText` gives -1 for a drive that is not in the box, and the box then keeps its choice.
    if (index >= 0) {
        DriveComboBox1->setCurrentIndex(index);
    }
}

void TFileDialog1::ReadDrives() {
    DriveComboBox1->clear();
    for (const std::string& drive : BrowseDrives()) {
        DriveComboBox1->addItem(PathToQString(drive));
    }
}

void TFileDialog1::CurrentLineChanged() {
    ShowNameForCurrentLine();
}

// A line can be current without being selected, for instance after Ctrl and a click; the mask is
// shown then.
void TFileDialog1::ShowNameForCurrentLine() {
    const QListWidgetItem* item = FileListBox1->currentItem();
    Edit1->setText(item != nullptr && item->isSelected() ? item->text() : mask_);
    Edit1->selectAll();
}

// Runs on release of the mouse or a key and replaces the single name with a count when two or more
// lines are selected. With no line selected the text stays as it is.
void TFileDialog1::ListReleased() {
    const qsizetype selected = FileListBox1->selectedItems().size();
    const qsizetype lines = FileListBox1->count();
    if (selected == 1) {
        const QListWidgetItem* item = FileListBox1->currentItem();
        Edit1->setText(item != nullptr ? item->text()
                                       : FileListBox1->selectedItems().front()->text());
    } else if (selected >= 2) {
        Edit1->setText(SelectedText(selected, lines));
    }
}

// An empty box brings back "*.*", and a wildcard such as "*.txt" becomes the new mask; both leave
// the dialog open. A selection or a plain name closes it.
void TFileDialog1::OKClick() {
    const QString text = Edit1->text();
    if (text.isEmpty()) {
        SetMask(QStringLiteral("*.*"));
        return;
    }
    const QList<QListWidgetItem*> selected = FileListBox1->selectedItems();
    // The name box shows the one selected line: that file is meant, even when its name holds
    // "*" or "?".
    const bool namesSelection =
        text.contains(kFilesSelected) || (selected.size() == 1 && selected.front()->text() == text);
    // This has to come before the wildcard test, or a selected file named "a*b" would be taken for
    // a mask.
    if (namesSelection) {
        MakeResult(FileSelection::Kind::Selected);
        accept();
        return;
    }
    if (text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?'))) {
        SetMask(text);
        return;
    }
    // The name is not looked up on disk, so the caller may get a path that does not exist.
    MakeResult(FileSelection::Kind::Typed);
    accept();
}

// Does not close the dialog: the count it writes makes a following OK return every listed file.
// With an empty list the text is "0 of 0 files selected", and OK then gives a `Selected` result
// without paths.
void TFileDialog1::AllClick() {
    // One repaint instead of one per line.
    FileListBox1->setUpdatesEnabled(false);
    FileListBox1->selectAll();
    FileListBox1->setUpdatesEnabled(true);
    const qsizetype lines = FileListBox1->count();
    Edit1->setText(SelectedText(lines, lines));
}

// Escape ends here as well as the Cancel button. The result is made before the base class closes
// the dialog, so it is ready for whoever waits for that.
void TFileDialog1::reject() {
    Edit1->clear();
    MakeResult(FileSelection::Kind::Cancelled);
    QDialog::reject();
}

// Starts from an empty result, so no path of an earlier call remains. The directory is filled in
// for every kind, `Cancelled` included.
void TFileDialog1::MakeResult(FileSelection::Kind kind) {
    result_ = FileSelection{};
    result_.kind = kind;
    result_.directory = PathFromQString(directory_);
    if (kind == FileSelection::Kind::Selected) {
        // Going through the rows gives the paths in the order shown, whatever order the user
        // selected them in.
        for (int i = 0; i < FileListBox1->count(); ++i) {
            if (FileListBox1->item(i)->isSelected()) {
                result_.paths.push_back(
                    PathFromQString(JoinPath(directory_, FileListBox1->item(i)->text())));
            }
        }
    } else if (kind == FileSelection::Kind::Typed) {
        result_.paths.push_back(PathFromQString(JoinPath(directory_, Edit1->text())));
    }
}

FileSelection TFileDialog1::Result() const {
    return result_;
}

// Apart from the double click, events are only observed here and still reach their widget.
bool TFileDialog1::eventFilter(QObject* watched, QEvent* event) {
    const bool inList = watched == FileListBox1 || watched == FileListBox1->viewport();
    switch (event->type()) {
        case QEvent::FocusIn:
            if (watched == Edit1 || watched == FileListBox1) {
                BitBtn1->setDefault(true);
            }
            break;
        case QEvent::FocusOut:
            if (watched == Edit1 || watched == FileListBox1) {
                BitBtn1->setDefault(false);
            }
            break;
        case QEvent::MouseButtonRelease:
        case QEvent::KeyRelease:
            if (inList) {
                ListReleased();
            }
            break;
        case QEvent::MouseButtonDblClick:
            if (watched == Edit1) {
                // Returning true keeps the line edit from selecting just the word under the
                // pointer.
                Edit1->selectAll();
                return true;
            }
            break;
        default:
            break;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace tarnel
