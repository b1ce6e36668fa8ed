// tarnel: the command-line front end. See cli/cli.h and tarnel(1).
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/command_line.h"
#include "cli/signals.h"
#include "cli/terminal.h"
#include "platform/process_guard.h"

int main(int argc, char** argv) {
    using namespace tarnel::cli;
    // A container may forbid either setting; the other still holds, and the program goes on.
    (void)tarnel::GuardProcess();
    // A closed pipe is a write error reported by the command, not a silent end that would
    // leave temporary files behind.
    ::signal(SIGPIPE, SIG_IGN);
    InstallSignalHandlers();

    Environment environment;
    environment.terminal = Terminal::OpenControllingTerminal();
    environment.progress = ::isatty(STDERR_FILENO) != 0;
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status = RunTarnel(arguments, environment);
    if (environment.terminal >= 0) {
        ::close(environment.terminal);
    }
    return status;
}
