// The Wipe page (index 3): `WipeLabel` over `WipeListBox` (the wipe list), the "Options" group
// with `WipeSourceCB`, `WipeDrive` (the writable mounted filesystems, at first the one that
// holds the current directory), `WipeSpinEdit` (passes, 1 to 7) and `WipeZeroCB`, and the bottom
// row `WipeCopyBtn`, `WipeAddBtn`, `WipeRemoveBtn`, `WipeClearBtn`, `WipeWipeBtn`,
// `WipeHelpBtn`, in their designed states. The main window connects the handlers.
// Needs: Qt Widgets, app/drive_list.h.
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QSpinBox;
class QToolButton;

namespace tarnel {

class WipePage final : public QWidget {
    Q_OBJECT

  public:
    explicit WipePage(QWidget* parent);

    QLabel* WipeLabel;
    QListWidget* WipeListBox;
    QComboBox* WipeSourceCB;
    QComboBox* WipeDrive;
    QSpinBox* WipeSpinEdit;
    QCheckBox* WipeZeroCB;
    QToolButton* WipeCopyBtn;
    QToolButton* WipeAddBtn;
    QToolButton* WipeRemoveBtn;
    QToolButton* WipeClearBtn;
    QToolButton* WipeWipeBtn;
    QToolButton* WipeHelpBtn;
};

}  // namespace tarnel
