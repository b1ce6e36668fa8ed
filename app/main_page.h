// The Main page (index 0): the upper panel with the title, the slogan, three pictures and the
// version, and the lower panel of the same size with `MainHelpBtn` and `MainExitBtn`. Both
// panels have a fixed size; PlacePanels puts both at one left edge (FormResize keeps them
// centred).
// Needs: Qt Widgets.
#pragma once

#include <QWidget>

class QFrame;
class QToolButton;

namespace tarnel {

class MainPage final : public QWidget {
    Q_OBJECT

  public:
    explicit MainPage(QWidget* parent);

    void PlacePanels(int left);

    QFrame* MainUpperPanel;
    QFrame* MainLowerPanel;
    QToolButton* MainHelpBtn;
    QToolButton* MainExitBtn;
};

}  // namespace tarnel
