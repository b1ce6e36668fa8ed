// Running a piece of a test where no thread can be had: in a child process, as nobody, under a
// process limit of 0 (RLIMIT_NPROC), as a user at the limit of a container or of their own
// processes is.
#pragma once

#include <grp.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <system_error>
#include <thread>

namespace tarnel::testing_support {

// What came of the child: its exit status (the job's own, 0 for success), or one of these.
inline constexpr int kNoNobody = 3;      // it could not become nobody
inline constexpr int kThreadsStill = 4;  // threads could still be had: the case is not shown
inline constexpr int kEndedBySignal = 5;

// Needs root. The job's return value is the child's exit status; files it makes must be
// writable by nobody.
inline int RunWithoutThreads(const std::function<int()>& job) {
    const pid_t child = ::fork();
    if (child < 0) {
        return kEndedBySignal;
    }
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        const rlimit none{0, 0};
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0 || ::setrlimit(RLIMIT_NPROC, &none) != 0) {
            ::_exit(kNoNobody);
        }
        try {
            std::thread([] {}).join();
            ::_exit(kThreadsStill);
        } catch (const std::system_error&) {
        }
        ::_exit(job());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return kEndedBySignal;
    }
    return WEXITSTATUS(status);
}

}  // namespace tarnel::testing_support
