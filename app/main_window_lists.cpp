// The enabling rules of the Encrypt and Wipe lists: summaries, button states, grey lists while
// the page's source does not use them.
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QToolButton>

#include <cstddef>
#include <memory>
#include <string>

#include "app/encrypt_page.h"
#include "app/main_window.h"
#include "app/page_controls.h"
#include "app/qt_host.h"
#include "app/qt_text.h"
#include "app/wipe_page.h"
#include "host/file_list.h"
#include "host/session.h"
#include "platform/file.h"

namespace tarnel {

namespace {

bool EncryptListInUse(const PageOptions& options) {
    return options.EncryptSourceCB == EncryptSource::FileList;
}
bool WipeListInUse(const PageOptions& options) {
    return options.WipeSourceCB == WipeSource::FilesInList ||
           options.WipeSourceCB == WipeSource::SlackInList;
}

// The list box shows the model's lines and selection.
void ShowLines(QListWidget& box, const FileList& list) {
    // Clearing and selecting would otherwise emit the box's selection signals, and a click handler
    // run halfway would copy the selection of a half-filled box back into the model.
    const QSignalBlocker blocker(box);
    box.clear();
    for (std::size_t i = 0; i < list.Count(); ++i) {
        // Passing the box as parent appends the item and gives the box ownership. That has to come
        // before setSelected, which has no effect on an item outside a list. Row i therefore
        // stands for line i of the model, which SyncListSelection relies on.
        auto* item = new QListWidgetItem(ScreenText(list.Line(i)), &box);
        item->setSelected(list.IsSelected(i));
    }
}

}  // namespace

// Runs from the model to the widgets: the box is rebuilt from the session's list, so a selection
// that SyncListSelection has not yet copied to the model is lost. With three lines and one
// selected, Remove, Clear and the start button are all enabled; with no lines, all three are
// disabled.
void TForm1::refreshListSummary(FileListId id) {
    const FileList& list = session_.List(id);
    const bool any = list.Count() > 0;
    if (id == FileListId::Encrypt) {
        EncryptPage& page = *encryptPage;
        ShowLines(*page.EncryptListBox, list);
        page.EncryptLabel->setText(PathToQString(list.SummaryText()));
        page.EncryptClearBtn->setEnabled(any);
        page.EncryptEncryptBtn->setEnabled(any);
        // This button is on the other page, but it depends on the Encrypt list having lines as
        // well as on the wipe source, so a change of the Encrypt list must update it here.
        wipePage->WipeCopyBtn->setEnabled(any && WipeListInUse(session_.options));
        page.EncryptRemoveBtn->setEnabled(list.SelectedCount() > 0);
    } else {
        WipePage& page = *wipePage;
        ShowLines(*page.WipeListBox, list);
        page.WipeLabel->setText(PathToQString(list.SummaryText()));
        page.WipeClearBtn->setEnabled(any);
        page.WipeWipeBtn->setEnabled(any);
        page.WipeRemoveBtn->setEnabled(list.SelectedCount() > 0);
    }
}

void TForm1::AddDroppedFiles(FileListId id, const QStringList& paths) {
    // The guard is held until the function returns, so it also covers the messages shown at the
    // end.
    JobGuard guard(session_);
    const bool inUse = id == FileListId::Encrypt ? EncryptListInUse(session_.options)
                                                 : WipeListInUse(session_.options);
    if (!guard || !inUse) {
        return;
    }
    FileList& list = session_.List(id);
    QStringList refused;
    for (const QString& path : paths) {
        const std::string bytes = PathFromQString(path);
        // As a typed name in the Add dialog: links are followed, a regular file is needed.
        if (FileStat stat; TryStatPath(bytes.c_str(), stat, true) != 0 || !stat.isRegular()) {
            refused.append(path);
            continue;
        }
        list.Add(bytes);  // beyond the limit: skipped, as Add skips them
    }
    // One refresh after the loop serves all added files, and the new lines are on the screen
    // before a message appears.
    host_->refreshListSummary(id);
    if (!refused.isEmpty()) {
        host_->ShowError(ToUtf8(QStringLiteral("Only files can be added to the list; "
                                               "these were left out:\r") +
                                refused.join(QLatin1Char('\r'))));
    }
    // This tests the list after the loop, not whether a path was skipped, so a drop that just
    // fills the list reports the limit too.
    if (list.IsFull()) {
        host_->ShowInformation("1000 file limit has been reached.");
    }
}

// Runs from the widgets to the model, the reverse of ShowLines. The loop stops at the shorter of
// the two: with five lines and three rows, only the first three selections are copied.
void TForm1::SyncListSelection(FileListId id) {
    FileList& list = session_.List(id);
    const QListWidget& box =
        id == FileListId::Encrypt ? *encryptPage->EncryptListBox : *wipePage->WipeListBox;
    for (std::size_t i = 0; i < list.Count() && i < static_cast<std::size_t>(box.count()); ++i) {
        list.Select(i, box.item(static_cast<int>(i))->isSelected());
    }
}

void TForm1::EncryptListBoxClick() {
    SyncListSelection(FileListId::Encrypt);
    // The selection is recorded even while the list is grey, but Remove then stays disabled, as
    // EncryptSourceCBChange left it.
    if (EncryptListInUse(session_.options)) {
        encryptPage->EncryptRemoveBtn->setEnabled(session_.encryptList.SelectedCount() > 0);
    }
}

void TForm1::WipeListBoxClick() {
    SyncListSelection(FileListId::Wipe);
    if (WipeListInUse(session_.options)) {
        wipePage->WipeRemoveBtn->setEnabled(session_.wipeList.SelectedCount() > 0);
    }
}

void TForm1::EncryptSourceCBChange() {
    EncryptPage& page = *encryptPage;
    session_.options.EncryptSourceCB =
        OptionAt<EncryptSource>(page.EncryptSourceCB->currentIndex());
    if (EncryptListInUse(session_.options)) {
        SetTextColour(*page.EncryptListBox, kNavy);
        SetTextColour(*page.EncryptLabel, kBlack);
        page.EncryptAddBtn->setEnabled(true);
        refreshListSummary(FileListId::Encrypt);
    } else {
        SetTextColour(*page.EncryptListBox, kGrey);
        SetTextColour(*page.EncryptLabel, kGrey);
        page.EncryptAddBtn->setEnabled(false);
        page.EncryptRemoveBtn->setEnabled(false);
        page.EncryptClearBtn->setEnabled(false);
        page.EncryptEncryptBtn->setEnabled(true);
    }
}

void TForm1::WipeSourceCBChange() {
    WipePage& page = *wipePage;
    session_.options.WipeSourceCB = OptionAt<WipeSource>(page.WipeSourceCB->currentIndex());
    if (WipeListInUse(session_.options)) {
        SetTextColour(*page.WipeListBox, kPurple);
        SetTextColour(*page.WipeLabel, kBlack);
        page.WipeCopyBtn->setEnabled(session_.encryptList.Count() > 0);
        page.WipeAddBtn->setEnabled(true);
        refreshListSummary(FileListId::Wipe);
    } else {
        SetTextColour(*page.WipeListBox, kGrey);
        SetTextColour(*page.WipeLabel, kGrey);
        page.WipeCopyBtn->setEnabled(false);
        page.WipeAddBtn->setEnabled(false);
        page.WipeRemoveBtn->setEnabled(false);
        page.WipeClearBtn->setEnabled(false);
        page.WipeWipeBtn->setEnabled(true);
    }
}

}  // namespace tarnel
