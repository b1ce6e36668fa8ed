// The standard open and save dialogs as the program uses them: the desktop's own dialog where
// the platform offers one (through the portal where there is one), else Qt's, set up from the
// system's form of a request. Which one follows the environment (QT_QPA_PLATFORMTHEME, or the
// application attribute Qt::AA_DontUseNativeDialogs).
//
// Promises: NameFilters turns "Tarnel files (*.trn)|*.trn|All files (*.*)|*.*" into Qt's
// filters, with "*.*" standing for every name, as it does on the system the texts come from.
// SetUpFileDialog applies title, filters, default extension, directory and file name; a save
// dialog asks before an existing file is replaced. ChosenPath is the file the dialog accepted,
// with the default extension added where a desktop's dialog left it off and no such file exists.
// Needs: Qt Widgets, host/host.h (FileDialogRequest).
#pragma once

#include <QFileDialog>
#include <QStringList>

#include <string_view>

#include "host/host.h"

namespace tarnel {

QStringList NameFilters(std::string_view systemFilter);

enum class FileDialogKind { Open, Save };
void SetUpFileDialog(QFileDialog& dialog, FileDialogKind kind, const FileDialogRequest& request);
QString ChosenPath(const QFileDialog& dialog);

}  // namespace tarnel
