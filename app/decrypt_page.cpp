#include "app/decrypt_page.h"

#include <initializer_list>

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/button_pictures.h"
#include "app/page_controls.h"
#include "host/session.h"

namespace tarnel {

DecryptPage::DecryptPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("DecryptPage"));

    DecryptLabel =
        NamedLabel(QStringLiteral("DecryptLabel"), QStringLiteral("No file selected"), this);
    DecryptListBox = ListBox(QStringLiteral("DecryptListBox"), kMaroon, this);
    DecryptListBox->setAccessibleName(QStringLiteral("Entries of the archive"));

    QLabel* directoryLabel =
        NamedLabel(QStringLiteral("DecryptDirLabel"), QStringLiteral("Files go to:"), this);
    DecryptDirectory = new ElidedLabel(this);
    DecryptDirectory->setObjectName(QStringLiteral("DecryptDirectory"));
    DecryptDirectory->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    DecryptDirectory->setAccessibleName(QStringLiteral("Target directory"));
    DecryptDirBtn = new QPushButton(QStringLiteral("Chan&ge..."), this);
    DecryptDirBtn->setObjectName(QStringLiteral("DecryptDirBtn"));
    DecryptDirBtn->setToolTip(QStringLiteral("Choose the directory for decrypted files"));
    DecryptDirBtn->setAccessibleName(QStringLiteral("Change target directory"));
    DecryptDirBtn->setAutoDefault(false);

    auto* options = new QGroupBox(QStringLiteral("Options"), this);
    options->setObjectName(QStringLiteral("DecryptOptions"));
    DecryptSourceCB = DropDownList(
        QStringLiteral("DecryptSourceCB"),
        {QStringLiteral("TRN File"), QStringLiteral("Editor"), QStringLiteral("Clipboard")},
        options);
    DecryptTargetCB = DropDownList(
        QStringLiteral("DecryptTargetCB"),
        {QStringLiteral("Disk File(s)"), QStringLiteral("Editor"), QStringLiteral("Clipboard")},
        options);
    auto* optionsLayout = new QVBoxLayout(options);
    optionsLayout->addWidget(BuddyLabel(QStringLiteral("DecryptSourceLabel"),
                                        QStringLiteral("&Source (ciphertext)"), DecryptSourceCB));
    optionsLayout->addWidget(DecryptSourceCB);
    optionsLayout->addWidget(BuddyLabel(QStringLiteral("DecryptTargetLabel"),
                                        QStringLiteral("&Target (plaintext)"), DecryptTargetCB));
    optionsLayout->addWidget(DecryptTargetCB);
    connect(DecryptTargetCB, &QComboBox::currentIndexChanged, this, [this](int index) {
        const bool diskFiles = OptionAt<DecryptTarget>(index) == DecryptTarget::DiskFiles;
        DecryptDirectory->setEnabled(diskFiles);
        DecryptDirBtn->setEnabled(diskFiles);
    });

    auto* info = new QGroupBox(QStringLiteral("Info"), this);
    info->setObjectName(QStringLiteral("DecryptInfo"));
    auto* infoLayout = new QVBoxLayout(info);
    QFont bold = font();
    bold.setBold(true);
    for (QLabel** label : {&DecryptLabelA, &DecryptLabelB, &DecryptLabelC}) {
        *label = NamedLabel(QString(), QString(), info);
        (*label)->setFont(bold);
        SetTextColour(**label, kNavy);
        (*label)->setWordWrap(true);
        infoLayout->addWidget(*label);
    }
    DecryptLabelA->setObjectName(QStringLiteral("DecryptLabelA"));
    DecryptLabelB->setObjectName(QStringLiteral("DecryptLabelB"));
    DecryptLabelC->setObjectName(QStringLiteral("DecryptLabelC"));
    infoLayout->addStretch();

    DecryptOpenBtn = PageButton(QStringLiteral("DecryptOpenBtn"), QStringLiteral("&Open"),
                                QStringLiteral("Load source to decrypt"), Picture::Open, this);
    DecryptSelectBtn =
        PageButton(QStringLiteral("DecryptSelectBtn"), QStringLiteral("Select &All"),
                   QStringLiteral("Select all files for decryption"), Picture::SelectAll, this);
    DecryptDecryptBtn = PageButton(QStringLiteral("DecryptDecryptBtn"), QStringLiteral("&Decrypt"),
                                   QStringLiteral("Decrypt seleted files"), Picture::Decrypt, this);
    DecryptCloseBtn = PageButton(QStringLiteral("DecryptCloseBtn"), QStringLiteral("&Close"),
                                 QStringLiteral("Cancel decryption"), Picture::Close, this);
    DecryptHelpBtn = PageButton(QStringLiteral("DecryptHelpBtn"), QStringLiteral("&Help"),
                                QStringLiteral("Display help file"), Picture::Help, this);
    DecryptSelectBtn->setEnabled(false);
    DecryptDecryptBtn->setEnabled(false);
    DecryptCloseBtn->setEnabled(false);

    auto* listColumn = new QVBoxLayout;
    listColumn->addWidget(DecryptLabel);
    listColumn->addWidget(DecryptListBox, 1);
    auto* directoryRow = new QHBoxLayout;
    directoryRow->addWidget(directoryLabel);
    directoryRow->addWidget(DecryptDirectory, 1);
    directoryRow->addWidget(DecryptDirBtn);
    listColumn->addLayout(directoryRow);
    auto* right = new QVBoxLayout;
    right->addWidget(options);
    right->addWidget(info, 1);
    auto* upper = new QHBoxLayout;
    upper->addLayout(listColumn, 1);
    upper->addLayout(right);
    options->setFixedWidth(190);
    info->setFixedWidth(190);
    auto* buttons = new QHBoxLayout;
    for (QToolButton* button :
         {DecryptOpenBtn, DecryptSelectBtn, DecryptDecryptBtn, DecryptCloseBtn, DecryptHelpBtn}) {
        buttons->addWidget(button);
    }
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(upper, 1);
    layout->addLayout(buttons);
}

}  // namespace tarnel
