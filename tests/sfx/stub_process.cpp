#include "stub_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <compare>
#include <cstring>

namespace tarnel::testing_support {

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reaps pid within the deadline, killing it when it does not end.
int Reap(pid_t pid, Clock::time_point deadline) {
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return status;
        }
        if (done < 0 && errno != EINTR) {
            return -1;
        }
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        ::usleep(2000);
    }
}

}  // namespace

PtyProcess::PtyProcess(const std::string& program, const std::string& directory) {
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (::chdir(directory.c_str()) != 0) {
            ::_exit(126);
        }
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid > 0) {
        pid_ = pid;
        master_ = master;
    }
}

PtyProcess::~PtyProcess() {
    if (pid_ > 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
    if (master_ >= 0) {
        ::close(master_);
    }
}

bool PtyProcess::ReadSome(int timeoutMs) {
    if (ended_) {
        return false;
    }
    pollfd wait = {master_, POLLIN, 0};
    const int ready = ::poll(&wait, 1, timeoutMs);
    if (ready <= 0) {
        return false;
    }
    char buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) {
        // EIO: the program closed its side of the terminal.
        ended_ = n == 0 || errno != EINTR;
        return false;
    }
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

bool PtyProcess::Expect(const std::string& text, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::size_t at = output_.find(text, matched_);
        if (at != std::string::npos) {
            matched_ = at + text.size();
            return true;
        }
        if (ended_ || Clock::now() >= deadline) {
            return false;
        }
        ReadSome(RemainingMs(deadline));
    }
}

void PtyProcess::Send(const std::string& keys) {
    std::size_t done = 0;
    while (done < keys.size()) {
        const ssize_t n = ::write(master_, keys.data() + done, keys.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

int PtyProcess::Wait(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ended_ && Clock::now() < deadline) {
        ReadSome(RemainingMs(deadline));
    }
    const int status = Reap(pid_, deadline);
    pid_ = -1;
    return status;
}

std::string PtyProcess::transcript() const {
    std::string text;
    text.reserve(output_.size());
    for (std::size_t i = 0; i < output_.size(); ++i) {
        if (output_[i] == '\r' && i + 1 < output_.size() && output_[i + 1] == '\n') {
            continue;
        }
        text += output_[i];
    }
    return text;
}

PipeRun RunThroughPipes(const std::string& program, const std::string& directory,
                        const std::string& input, int timeoutMs) {
    PipeRun run;
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) {
        return run;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return run;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        if (::chdir(directory.c_str()) != 0) {
            ::_exit(126);
        }
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // The keys fit into the pipe; a program that stops reading early must not block the test.
    ::signal(SIGPIPE, SIG_IGN);
    std::size_t done = 0;
    while (pid > 0 && done < input.size()) {
        const ssize_t n = ::write(in[1], input.data() + done, input.size() - done);
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(in[1]);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[4096];
    for (;;) {
        pollfd wait = {out[0], POLLIN, 0};
        if (::poll(&wait, 1, RemainingMs(deadline)) <= 0) {
            break;
        }
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        run.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (pid > 0) {
        run.status = Reap(pid, deadline);
    }
    return run;
}

}  // namespace tarnel::testing_support
