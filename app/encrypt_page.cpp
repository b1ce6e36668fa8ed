#include "app/encrypt_page.h"

#include <initializer_list>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/button_pictures.h"
#include "app/page_controls.h"

namespace tarnel {

QString AlgorithmNote(EncryptAlgorithm algorithm) {
    return algorithm == EncryptAlgorithm::Pc1
               ? QStringLiteral("40-bit key: breakable by trying every key.")
               : QStringLiteral("As strong as the password.");
}

EncryptPage::EncryptPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("EncryptPage"));

    EncryptLabel =
        NamedLabel(QStringLiteral("EncryptLabel"), QStringLiteral("0 files, 0 bytes"), this);
    EncryptListBox = ListBox(QStringLiteral("EncryptListBox"), kNavy, this);
    EncryptListBox->setAccessibleName(QStringLiteral("Files to encrypt"));

    auto* options = new QGroupBox(QStringLiteral("Options"), this);
    options->setObjectName(QStringLiteral("EncryptOptions"));
    EncryptSourceCB = DropDownList(
        QStringLiteral("EncryptSourceCB"),
        {QStringLiteral("File list"), QStringLiteral("Editor"), QStringLiteral("Clipboard")},
        options);
    EncryptTargetCB =
        DropDownList(QStringLiteral("EncryptTargetCB"),
                     {QStringLiteral("Binary TRN File"), QStringLiteral("ASCII TRN File"),
                      QStringLiteral("Self-Extract File"), QStringLiteral("Editor"),
                      QStringLiteral("Clipboard")},
                     options);
    EncryptAlgorithmCB =
        DropDownList(QStringLiteral("EncryptAlgorithmCB"),
                     {QStringLiteral("40-bit PC1"), QStringLiteral("160-bit Blowfish")}, options);
    EncryptCompression = new QCheckBox(QStringLiteral("&Compress files"), options);
    EncryptCompression->setObjectName(QStringLiteral("EncryptCompression"));
    EncryptHeaders = new QCheckBox(QStringLiteral("Encrypt hea&ders"), options);
    EncryptHeaders->setObjectName(QStringLiteral("EncryptHeaders"));

    auto* optionsLayout = new QVBoxLayout(options);
    optionsLayout->addWidget(BuddyLabel(QStringLiteral("EncryptSourceLabel"),
                                        QStringLiteral("&Source (plaintext)"), EncryptSourceCB));
    optionsLayout->addWidget(EncryptSourceCB);
    optionsLayout->addWidget(BuddyLabel(QStringLiteral("EncryptTargetLabel"),
                                        QStringLiteral("&Target (ciphertext)"), EncryptTargetCB));
    optionsLayout->addWidget(EncryptTargetCB);
    optionsLayout->addWidget(BuddyLabel(QStringLiteral("EncryptAlgorithmLabel"),
                                        QStringLiteral("Al&gorithm"), EncryptAlgorithmCB));
    optionsLayout->addWidget(EncryptAlgorithmCB);
    EncryptAlgorithmNote = NamedLabel(
        QStringLiteral("EncryptAlgorithmNote"),
        AlgorithmNote(OptionAt<EncryptAlgorithm>(EncryptAlgorithmCB->currentIndex())), options);
    EncryptAlgorithmNote->setWordWrap(true);
    QFont noteFont = EncryptAlgorithmNote->font();
    noteFont.setPointSizeF(noteFont.pointSizeF() * 0.9);
    EncryptAlgorithmNote->setFont(noteFont);
    optionsLayout->addWidget(EncryptAlgorithmNote);
    connect(EncryptAlgorithmCB, &QComboBox::currentIndexChanged, this, [this](int index) {
        EncryptAlgorithmNote->setText(AlgorithmNote(OptionAt<EncryptAlgorithm>(index)));
    });
    optionsLayout->addSpacing(8);
    optionsLayout->addWidget(EncryptCompression);
    optionsLayout->addWidget(EncryptHeaders);
    optionsLayout->addStretch();
    options->setFixedWidth(190);

    EncryptAddBtn = PageButton(QStringLiteral("EncryptAddBtn"), QStringLiteral("&Add"),
                               QStringLiteral("Add files to the list"), Picture::Add, this);
    EncryptRemoveBtn =
        PageButton(QStringLiteral("EncryptRemoveBtn"), QStringLiteral("&Remove"),
                   QStringLiteral("Remove selected files from the list"), Picture::Remove, this);
    EncryptClearBtn =
        PageButton(QStringLiteral("EncryptClearBtn"), QStringLiteral("C&lear"),
                   QStringLiteral("Remove all files from the list"), Picture::Clear, this);
    EncryptEncryptBtn = PageButton(QStringLiteral("EncryptEncryptBtn"), QStringLiteral("&Encrypt"),
                                   QStringLiteral("Encrypt source"), Picture::Encrypt, this);
    EncryptHelpBtn = PageButton(QStringLiteral("EncryptHelpBtn"), QStringLiteral("&Help"),
                                QStringLiteral("Display help file"), Picture::Help, this);
    EncryptRemoveBtn->setEnabled(false);
    EncryptClearBtn->setEnabled(false);
    EncryptEncryptBtn->setEnabled(false);

    auto* listColumn = new QVBoxLayout;
    listColumn->addWidget(EncryptLabel);
    listColumn->addWidget(EncryptListBox, 1);
    auto* upper = new QHBoxLayout;
    upper->addLayout(listColumn, 1);
    upper->addWidget(options);
    auto* buttons = new QHBoxLayout;
    for (QToolButton* button :
         {EncryptAddBtn, EncryptRemoveBtn, EncryptClearBtn, EncryptEncryptBtn, EncryptHelpBtn}) {
        buttons->addWidget(button);
    }
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(upper, 1);
    layout->addLayout(buttons);
}

}  // namespace tarnel
