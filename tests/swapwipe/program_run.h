// Runs a console program the way a user would: in a pseudo-terminal, or with plain pipes for
// standard input and output. A script of exchanges waits for a text in the output and then
// types keys; the whole output (standard error included) and the way the program ended come back.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tarnel::runner {

enum class Via { kTerminal, kPipes };

const char* ViaName(Via via);

struct Exchange {
    std::string waitFor;  // appears in the output after the previous exchange's text
    std::string send;     // then these bytes are typed
};

struct RunOptions {
    std::vector<std::string> arguments;    // after the program's name
    std::vector<std::string> environment;  // "NAME=value", added to the test's own
    std::vector<Exchange> script;
    std::function<void()> inChild;  // runs in the child just before exec
    int timeoutSeconds = 30;
};

struct RunResult {
    std::string output;  // a terminal's CR LF line ends turned back into LF
    bool exited = false;
    int exitCode = -1;
    int signal = 0;  // the signal that ended the program, 0 when it exited
    bool timedOut = false;
    std::string missing;  // the text the script waited for in vain
};

// Through pipes, standard input is closed after the last exchange, so the program sees the end
// of its input; in a terminal it is not.
RunResult RunProgram(const std::string& program, Via via, const RunOptions& options);

}  // namespace tarnel::runner
