// The pictures on the program's buttons, the three pictures of the Main page and the window
// icon. Each comes from the desktop's icon theme where it has one, else it is drawn here, so the
// program looks complete without any theme installed.
// Needs: Qt Gui.
#pragma once

#include <QIcon>

namespace tarnel {

enum class Picture {
    Add,
    Remove,
    Clear,
    Encrypt,
    Decrypt,
    Help,
    Open,
    SelectAll,
    Close,
    Copy,
    Wipe,
    Exit,
    New,
    Save,
    PrinterSetup,
    Print,
    Cut,
    Paste,
    Delete,
    Key,
};

QIcon ButtonPicture(Picture picture);
// Always the drawn picture, never the theme's: the Main page and the window icon.
QIcon OwnPicture(Picture picture);

}  // namespace tarnel
