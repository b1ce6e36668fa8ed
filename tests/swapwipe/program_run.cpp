/*
 * Runs a program as a child on a pseudo-terminal or on pipes, plays a script of awaited texts and
 * typed replies to it, and collects its output and how it ended. RunProgram sets up the
 * descriptors and forks; ExecInChild turns the child into the program. The parent then loops over
 * poll and read, adding each block to the raw output and letting advanceScript answer what has
 * appeared. Descriptors are closed before waitpid, so a child still waiting for input can notice
 * the end.
 */
#include "program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <compare>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace tarnel::runner {

namespace {

std::string WithoutCarriageReturns(const std::string& raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t n = 0; n < raw.size(); ++n) {
        // Only the \r of a "\r\n" pair goes, which a terminal writes for "\n": "a\r\r\n" becomes
        // "a\r\n", and a lone \r stays.
        if (raw[n] == '\r' && n + 1 < raw.size() && raw[n + 1] == '\n') {
            continue;
        }
        out.push_back(raw[n]);
    }
    return out;
}

// SIGPIPE goes back to its default because the ignored state set by RunProgram would survive
// execv. If execv fails, _exit ends the child with 127 without running the test process's exit
// handlers.
[[noreturn]] void ExecInChild(const std::string& program, const RunOptions& options) {
    ::signal(SIGPIPE, SIG_DFL);
    for (const std::string& setting : options.environment) {
        ::putenv(::strdup(setting.c_str()));
    }
    if (options.inChild) {
        options.inChild();
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : options.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

void WriteAll(int fd, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        ssize_t put = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return;
        }
        at += static_cast<std::size_t>(put);
    }
}

}  // namespace

const char* ViaName(Via via) {
    return via == Via::kTerminal ? "Terminal" : "Pipes";
}

RunResult RunProgram(const std::string& program, Via via, const RunOptions& options) {
    // Typing into a program that has already ended must not end the test.
    ::signal(SIGPIPE, SIG_IGN);

    int outputFd = -1;
    int inputFd = -1;
    pid_t pid = -1;
    if (via == Via::kTerminal) {
        int master = -1;
        pid = ::forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            ExecInChild(program, options);
        }
        outputFd = master;
        inputFd = master;
    } else {
        int toChild[2];
        int fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
            return {};
        }
        pid = ::fork();
        if (pid == 0) {
            ::dup2(toChild[0], STDIN_FILENO);
            ::dup2(fromChild[1], STDOUT_FILENO);
            ::dup2(fromChild[1], STDERR_FILENO);
            ExecInChild(program, options);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        // The parent has closed its copy of the child's write end; otherwise read would never
        // report the end of the output.
        outputFd = fromChild[0];
        inputFd = toChild[1];
    }
    RunResult result;
    if (pid < 0) {
        return result;
    }

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    std::string raw;
    std::size_t step = 0;
    std::size_t searchFrom = 0;
    auto advanceScript = [&] {
        while (step < options.script.size()) {
            // Stripped afresh from all of raw, so a "\r\n" split over two reads is still
            // recognised as a pair.
            std::string seen = WithoutCarriageReturns(raw);
            std::size_t found = seen.find(options.script[step].waitFor, searchFrom);
            if (found == std::string::npos) {
                return;
            }
            // The next search starts after this match: for "Name? Sure? " and two waits for "? ",
            // matches at 4 and 10 move searchFrom to 6 and then 12.
            searchFrom = found + options.script[step].waitFor.size();
            WriteAll(inputFd, options.script[step].send);
            ++step;
        }
        // With the script done, closing the pipe gives the program its end of input; -1 keeps the
        // descriptor from being closed again.
        if (via == Via::kPipes && inputFd >= 0) {
            ::close(inputFd);
            inputFd = -1;
        }
    };
    advanceScript();
    for (;;) {
        if (std::chrono::steady_clock::now() > deadline) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd wait = {outputFd, POLLIN, 0};
        // The 100 ms limit brings a silent program back to the deadline check.
        int ready = ::poll(&wait, 1, 100);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready <= 0) {
            continue;
        }
        char block[4096];
        ssize_t got = ::read(outputFd, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;  // EOF on a pipe, EIO on a terminal whose other side has closed
        }
        raw.append(block, static_cast<std::size_t>(got));
        advanceScript();
    }
    // Names the first text that never appeared; the steps after it were not tried.
    if (step < options.script.size()) {
        result.missing = options.script[step].waitFor;
    }
    if (via == Via::kPipes && inputFd >= 0) {
        ::close(inputFd);
    }
    ::close(outputFd);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.output = WithoutCarriageReturns(raw);
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

}  // namespace tarnel::runner
