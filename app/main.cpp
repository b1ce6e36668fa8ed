// tarnel2: the desktop program. Start-up in its designed order: the program-wide state, the
// single-instance guard, the main window (FormCreate and the dialogs), then the event loop.
// "--help" and "--version" answer on standard output before anything else is set up.
#include <QApplication>
#include <QFileInfo>

#include <cstdio>
#include <string>
#include <vector>

#include <memory>
#include <string>

#include "app/dialog_runner.h"
#include "app/just_one.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/start_up.h"
#include "app/text_printer.h"
#include "crypto/crc32.h"
#include "decrypt/decrypt_state.h"
#include "host/session.h"
#include "platform/pending_files.h"
#include "platform/process_guard.h"

namespace {

int Answer(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Before the application object, so that no display is needed to ask for help.
    const std::vector<std::string> raw(argv + (argc > 0 ? 1 : 0), argv + argc);
    const tarnel::StartRequest early = tarnel::ReadCommandLine(raw);
    if (early.kind == tarnel::StartRequest::Kind::Help) {
        return Answer(tarnel::UsageText());
    }
    if (early.kind == tarnel::StartRequest::Kind::Version) {
        return Answer(tarnel::VersionText());
    }

    // Before anything can hold a secret: no core file, no reading of this process by others. A
    // container may forbid either setting; the other still holds, and the program goes on.
    (void)tarnel::GuardProcess();
    // A named temporary target (where a filesystem lacks unnamed files) goes with a signal.
    tarnel::RemovePendingFilesOnSignals();
    QApplication application(argc, argv);
    tarnel::SetApplicationNames();

    tarnel::Crc32BuildTable();
    tarnel::Session session;
    tarnel::DecryptState decrypt;
    // Qt has taken its own options out of the arguments by now.
    std::vector<std::string> arguments;
    for (const QString& argument : QApplication::arguments().mid(1)) {
        arguments.push_back(tarnel::PathFromQString(argument));
    }
    session.commandLineFile = tarnel::ReadCommandLine(arguments).file;

    tarnel::TJustOne justOne(tarnel::DefaultJustOnePath());
    const QString forwarded =
        session.commandLineFile.empty()
            ? QString()
            : QFileInfo(tarnel::PathToQString(session.commandLineFile)).absoluteFilePath();
    if (justOne.Claim(tarnel::StartActivationToken(), forwarded) ==
        tarnel::TJustOne::Role::Secondary) {
        return 0;
    }

    tarnel::ExecDialogRunner dialogs;
    const std::unique_ptr<tarnel::TextPrinter> printer = tarnel::MakeQtTextPrinter();
    tarnel::TForm1 window(session, decrypt, dialogs, *printer);
    QObject::connect(&justOne, &tarnel::TJustOne::activationRequested, &window,
                     &tarnel::TForm1::BringToFront);
    QObject::connect(&justOne, &tarnel::TJustOne::openRequested, &window,
                     &tarnel::TForm1::OpenArchiveFromDesktop);
    window.show();
    window.FitToScreen();
    return QApplication::exec();
}
