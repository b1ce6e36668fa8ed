#include "app/start_up.h"

#include <QGuiApplication>
#include <QString>

namespace tarnel {

StartRequest ReadCommandLine(const std::vector<std::string>& arguments) {
    StartRequest request;
    if (arguments.empty()) {
        return request;
    }
    const std::string& first = arguments.front();
    if (first == "--help" || first == "-h") {
        request.kind = StartRequest::Kind::Help;
    } else if (first == "--version") {
        request.kind = StartRequest::Kind::Version;
    } else if (first == "--") {
        if (arguments.size() > 1) {
            request.file = arguments[1];
        }
    } else {
        request.file = first;
    }
    return request;
}

std::string UsageText() {
    return "usage: tarnel2 [ARCHIVE]\n"
           "       tarnel2 -- ARCHIVE\n"
           "       tarnel2 --help | --version\n"
           "\n"
           "Tarnel, data file and e-mail encryption: the desktop program.\n"
           "With ARCHIVE (a .trn, .t01 or self-extracting file) it starts on the Decrypt\n"
           "page and opens that archive; while tarnel2 runs, a later start with an archive\n"
           "hands it to the running window. \"--\" lets ARCHIVE start with \"-\".\n"
           "\n"
           "  -h, --help   show this text and exit\n"
           "  --version    show the version and exit\n"
           "\n"
           "The command-line program is tarnel (see tarnel --help).\n";
}

std::string VersionText() {
    return "tarnel2 " TARNEL_VERSION "\n";
}

void SetApplicationNames() {
    QGuiApplication::setApplicationName(QStringLiteral("tarnel2"));
    QGuiApplication::setApplicationVersion(QStringLiteral("2.0"));
    // No display name: the platform would append it to every window title, so that a
    // dialog's caption (the archive name of the decryption password dialog) could no longer be
    // read whole.
    QGuiApplication::setDesktopFileName(QStringLiteral("tarnel2"));
}

}  // namespace tarnel
