#include "app/standard_dialogs.h"

#include <string>

#include <QDir>
#include <QFileInfo>

#include "app/qt_text.h"

namespace tarnel {

QStringList NameFilters(std::string_view systemFilter) {
    const QStringList parts = ToQString(systemFilter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString label = parts[i];
        const qsizetype open = label.lastIndexOf(QLatin1Char('('));
        if (open > 0) {
            label = label.left(open).trimmed();
        }
        QStringList masks = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& mask : masks) {
            mask = mask.trimmed();
            if (mask == QLatin1String("*.*")) {
                mask = QStringLiteral("*");
            }
        }
        filters.append(label + QStringLiteral(" (") + masks.join(QLatin1Char(' ')) +
                       QLatin1Char(')'));
    }
    return filters;
}

void SetUpFileDialog(QFileDialog& dialog, FileDialogKind kind, const FileDialogRequest& request) {
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setWindowTitle(ToQString(request.title));
    dialog.setAcceptMode(kind == FileDialogKind::Save ? QFileDialog::AcceptSave
                                                      : QFileDialog::AcceptOpen);
    dialog.setFileMode(kind == FileDialogKind::Save ? QFileDialog::AnyFile
                                                    : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    const QStringList filters = NameFilters(request.filter);
    dialog.setNameFilters(filters);
    if (!filters.isEmpty()) {
        dialog.selectNameFilter(filters.front());
    }
    dialog.setDefaultSuffix(ToQString(request.defaultExtension));
    const QString directory = PathToQString(request.initialDirectory);
    if (!directory.isEmpty() && QFileInfo(directory).isDir()) {
        dialog.setDirectory(directory);
    }
    const QString name = PathToQString(request.initialName);
    dialog.selectFile(name);
}

QString ChosenPath(const QFileDialog& dialog) {
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) {
        return QString();
    }
    QString path = QDir::cleanPath(files.front());
    // A desktop's own save dialog may leave the default extension off.
    const QFileInfo chosen(path);
    if (dialog.acceptMode() == QFileDialog::AcceptSave && !dialog.defaultSuffix().isEmpty() &&
        chosen.suffix().isEmpty() && !chosen.exists()) {
        path += QLatin1Char('.') + dialog.defaultSuffix();
    }
    return path;
}

}  // namespace tarnel
