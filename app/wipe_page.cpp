#include "app/wipe_page.h"

#include <initializer_list>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/button_pictures.h"
#include "app/drive_list.h"
#include "app/page_controls.h"
#include "app/qt_text.h"

namespace tarnel {

WipePage::WipePage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("WipePage"));

    WipeLabel = NamedLabel(QStringLiteral("WipeLabel"), QStringLiteral("0 files, 0 bytes"), this);
    WipeListBox = ListBox(QStringLiteral("WipeListBox"), kPurple, this);
    WipeListBox->setAccessibleName(QStringLiteral("Files to wipe"));

    auto* options = new QGroupBox(QStringLiteral("Options"), this);
    options->setObjectName(QStringLiteral("WipeOptions"));
    WipeSourceCB =
        DropDownList(QStringLiteral("WipeSourceCB"),
                     {QStringLiteral("Files in list"), QStringLiteral("Slack in list"),
                      QStringLiteral("Slack on drive"), QStringLiteral("Free drive space")},
                     options);
    WipeDrive = DropDownList(QStringLiteral("WipeDrive"), {}, options);
    const std::vector<std::string> drives = WipeDrives();
    for (const std::string& drive : drives) {
        WipeDrive->addItem(PathToQString(drive));
    }
    const int current = WipeDrive->findText(
        PathToQString(CurrentDrive(drives, PathFromQString(QDir::currentPath()))));
    WipeDrive->setCurrentIndex(current >= 0 ? current : 0);
    WipeSpinEdit = new QSpinBox(options);
    WipeSpinEdit->setObjectName(QStringLiteral("WipeSpinEdit"));
    WipeSpinEdit->setRange(1, 7);
    WipeSpinEdit->setValue(1);
    WipeZeroCB = new QCheckBox(QStringLiteral("&Zeros on last pass"), options);
    WipeZeroCB->setObjectName(QStringLiteral("WipeZeroCB"));

    auto* passes = new QHBoxLayout;
    passes->addWidget(WipeSpinEdit);
    passes->addWidget(
        BuddyLabel(QStringLiteral("WipePassesLabel"), QStringLiteral("&Passes"), WipeSpinEdit));
    passes->addStretch();
    auto* optionsLayout = new QVBoxLayout(options);
    optionsLayout->addWidget(BuddyLabel(QStringLiteral("WipeSourceLabel"),
                                        QStringLiteral("&Source to Wipe"), WipeSourceCB));
    optionsLayout->addWidget(WipeSourceCB);
    optionsLayout->addWidget(
        BuddyLabel(QStringLiteral("WipeDriveLabel"), QStringLiteral("&Drive"), WipeDrive));
    optionsLayout->addWidget(WipeDrive);
    optionsLayout->addSpacing(8);
    optionsLayout->addLayout(passes);
    optionsLayout->addWidget(WipeZeroCB);
    optionsLayout->addStretch();
    options->setFixedWidth(190);

    WipeCopyBtn = PageButton(QStringLiteral("WipeCopyBtn"), QStringLiteral("&Copy"),
                             QStringLiteral("Copy files from encrypt list"), Picture::Copy, this);
    WipeAddBtn = PageButton(QStringLiteral("WipeAddBtn"), QStringLiteral("&Add"),
                            QStringLiteral("Add files to the list"), Picture::Add, this);
    WipeRemoveBtn =
        PageButton(QStringLiteral("WipeRemoveBtn"), QStringLiteral("&Remove"),
                   QStringLiteral("Remove selected files from the list"), Picture::Remove, this);
    WipeClearBtn =
        PageButton(QStringLiteral("WipeClearBtn"), QStringLiteral("C&lear"),
                   QStringLiteral("Remove all files from the list"), Picture::Clear, this);
    WipeWipeBtn = PageButton(QStringLiteral("WipeWipeBtn"), QStringLiteral("&Wipe"),
                             QStringLiteral("Wipe source object"), Picture::Wipe, this);
    WipeHelpBtn = PageButton(QStringLiteral("WipeHelpBtn"), QStringLiteral("&Help"),
                             QStringLiteral("Display help file"), Picture::Help, this);
    WipeCopyBtn->setEnabled(false);
    WipeRemoveBtn->setEnabled(false);
    WipeClearBtn->setEnabled(false);
    WipeWipeBtn->setEnabled(false);

    auto* listColumn = new QVBoxLayout;
    listColumn->addWidget(WipeLabel);
    listColumn->addWidget(WipeListBox, 1);
    auto* upper = new QHBoxLayout;
    upper->addLayout(listColumn, 1);
    upper->addWidget(options);
    auto* buttons = new QHBoxLayout;
    for (QToolButton* button :
         {WipeCopyBtn, WipeAddBtn, WipeRemoveBtn, WipeClearBtn, WipeWipeBtn, WipeHelpBtn}) {
        buttons->addWidget(button);
    }
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(upper, 1);
    layout->addLayout(buttons);
}

}  // namespace tarnel
