// The Encrypt page (index 1): `EncryptLabel` over `EncryptListBox` (the encrypt list), the
// "Options" group with `EncryptSourceCB`, `EncryptTargetCB`, `EncryptAlgorithmCB`,
// `EncryptAlgorithmNote` (under the algorithm: what the chosen cipher resists),
// `EncryptCompression` and `EncryptHeaders`, and the bottom row `EncryptAddBtn`,
// `EncryptRemoveBtn`, `EncryptClearBtn`, `EncryptEncryptBtn`, `EncryptHelpBtn`, in their
// designed states. The main window connects the handlers.
// Needs: Qt Widgets.
#pragma once

#include <QString>
#include <QWidget>

#include "host/session.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QToolButton;

namespace tarnel {

// What the cipher chosen in `EncryptAlgorithmCB` resists, in one line.
QString AlgorithmNote(EncryptAlgorithm algorithm);

class EncryptPage final : public QWidget {
    Q_OBJECT

  public:
    explicit EncryptPage(QWidget* parent);

    QLabel* EncryptLabel;
    QListWidget* EncryptListBox;
    QComboBox* EncryptSourceCB;
    QComboBox* EncryptTargetCB;
    QComboBox* EncryptAlgorithmCB;
    QLabel* EncryptAlgorithmNote;
    QCheckBox* EncryptCompression;
    QCheckBox* EncryptHeaders;
    QToolButton* EncryptAddBtn;
    QToolButton* EncryptRemoveBtn;
    QToolButton* EncryptClearBtn;
    QToolButton* EncryptEncryptBtn;
    QToolButton* EncryptHelpBtn;
};

}  // namespace tarnel
