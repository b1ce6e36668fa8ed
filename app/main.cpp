// tarnel2: the desktop program. Start-up in its designed order: the program-wide state, the
// single-instance guard, the main window (FormCreate and the dialogs), then the event loop.
#include <QApplication>

#include <memory>
#include <string>

#include "app/dialog_runner.h"
#include "app/just_one.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/text_printer.h"
#include "crypto/crc32.h"
#include "decrypt/decrypt_state.h"
#include "host/session.h"
#include "platform/pending_files.h"
#include "platform/process_guard.h"

int main(int argc, char** argv) {
    // Before anything can hold a secret: no core file, no reading of this process by others.
    tarnel::GuardProcess();
    // A named temporary target (where a filesystem lacks unnamed files) goes with a signal.
    tarnel::RemovePendingFilesOnSignals();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarnel2"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarnel"));
    QApplication::setDesktopFileName(QStringLiteral("tarnel2"));

    tarnel::Crc32BuildTable();
    tarnel::Session session;
    tarnel::DecryptState decrypt;
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 1) {
        session.commandLineFile = tarnel::PathFromQString(arguments.at(1));
    }

    tarnel::TJustOne justOne(tarnel::DefaultJustOnePath());
    if (justOne.Claim(tarnel::StartActivationToken()) == tarnel::TJustOne::Role::Secondary) {
        return 0;
    }

    tarnel::ExecDialogRunner dialogs;
    const std::unique_ptr<tarnel::TextPrinter> printer = tarnel::MakeQtTextPrinter();
    tarnel::TForm1 window(session, decrypt, dialogs, *printer);
    QObject::connect(&justOne, &tarnel::TJustOne::activationRequested, &window,
                     &tarnel::TForm1::BringToFront);
    window.show();
    tarnel::CentreOnScreen(window);
    return QApplication::exec();
}
