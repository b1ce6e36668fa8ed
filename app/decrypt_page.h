// The Decrypt page (index 2): `DecryptLabel` over `DecryptListBox` (the entries of the opened
// archive, unsorted, several selectable), the "Options" group with `DecryptSourceCB` and
// `DecryptTargetCB`, the "Info" group with `DecryptLabelA`, `DecryptLabelB` and
// `DecryptLabelC` (navy bold, plain text), and the bottom row `DecryptOpenBtn`,
// `DecryptSelectBtn`, `DecryptDecryptBtn`, `DecryptCloseBtn`, `DecryptHelpBtn`, in their
// designed states. Under the list the page shows where disk files will go
// (`DecryptDirectory`, the path elided in the middle) with `DecryptDirBtn` to change it; both
// are usable only while the target is "Disk File(s)". The main window connects the handlers.
// Needs: Qt Widgets.
#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QToolButton;

namespace tarnel {

class ElidedLabel;

class DecryptPage final : public QWidget {
    Q_OBJECT

  public:
    explicit DecryptPage(QWidget* parent);

    QLabel* DecryptLabel;
    QListWidget* DecryptListBox;
    QComboBox* DecryptSourceCB;
    QComboBox* DecryptTargetCB;
    QLabel* DecryptLabelA;
    QLabel* DecryptLabelB;
    QLabel* DecryptLabelC;
    ElidedLabel* DecryptDirectory;
    QPushButton* DecryptDirBtn;
    QToolButton* DecryptOpenBtn;
    QToolButton* DecryptSelectBtn;
    QToolButton* DecryptDecryptBtn;
    QToolButton* DecryptCloseBtn;
    QToolButton* DecryptHelpBtn;
};

}  // namespace tarnel
