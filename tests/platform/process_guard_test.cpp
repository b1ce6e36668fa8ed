// The process guard: no core files, nothing readable by other users, secret pages locked and
// left out of dumps; and every program makes the guard at start.
#include "platform/process_guard.h"
#include "platform/secret_box.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tarnel {
namespace {

// Runs body in a child process and returns its exit status: the guard must not reach the test
// program itself.
int InChild(int (*body)()) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(ProcessGuard, TheProcessBecomesNonDumpableWithoutCoreFiles) {
    const int status = InChild([] {
        const rlimit open = {RLIM_INFINITY, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_CORE, &open) != 0 || ::prctl(PR_GET_DUMPABLE) != 1) {
            return 1;
        }
        if (!GuardProcess()) {
            return 2;
        }
        rlimit core = {};
        ::getrlimit(RLIMIT_CORE, &core);
        if (core.rlim_cur != 0 || core.rlim_max != 0) {
            return 3;
        }
        return ::prctl(PR_GET_DUMPABLE) == 0 ? 0 : 4;
    });
    EXPECT_EQ(status, 0);
}

// The VmFlags line of the mapping that holds address in /proc/self/smaps.
std::string VmFlagsOf(const void* address) {
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long from = 0;
        unsigned long to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 && line.find(' ') != 0 &&
            line.find(':') > line.find('-')) {
            inside = at >= from && at < to;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    return {};
}

TEST(ProcessGuard, SecretPagesAreLockedLeftOutOfDumpsAndWipedOnRelease) {
    constexpr std::size_t kSize = 300;
    auto* pages = static_cast<unsigned char*>(AllocateSecretPages(kSize));
    ASSERT_NE(pages, nullptr);
    std::memset(pages, 0x5A, kSize);
    const std::string flags = VmFlagsOf(pages);
    EXPECT_NE(flags.find(" dd"), std::string::npos) << flags;
    // Root has no lock limit; as another user the lock may be refused, which is allowed.
    // AddressSanitizer turns mlock into a call that locks nothing.
#if !defined(__SANITIZE_ADDRESS__)
    if (::geteuid() == 0) {
        EXPECT_NE(flags.find(" lo"), std::string::npos) << flags;
    }
#endif
    ReleaseSecretPages(pages, kSize);
    EXPECT_TRUE(VmFlagsOf(pages).empty()) << "the pages are still mapped";
}

TEST(ProcessGuard, ASecretBoxHoldsItsObjectInSecretPages) {
    struct Schedule {
        unsigned char bytes[5000];  // more than a page
    };
    SecretBox<Schedule> box;
    EXPECT_EQ(box->bytes[0], 0);
    EXPECT_EQ(box->bytes[4999], 0);
    const std::string first = VmFlagsOf(&box->bytes[0]);
    const std::string last = VmFlagsOf(&box->bytes[4999]);
    EXPECT_NE(first.find(" dd"), std::string::npos) << first;
    EXPECT_NE(last.find(" dd"), std::string::npos) << last;
}

// ---------------------------------------------------------------------------------------------
// The programs, started as an unprivileged user: while the guard holds, the kernel shows the
// files of the process under /proc as root's, and its core limit as 0.

struct Program {
    const char* name;
    std::vector<std::string> arguments;  // after the path
};

void PrintTo(const Program& program, std::ostream* out) {
    *out << program.name;
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool CoreLimitIsZero(pid_t pid) {
    std::istringstream limits(ReadWhole("/proc/" + std::to_string(pid) + "/limits"));
    std::string line;
    while (std::getline(limits, line)) {
        if (line.rfind("Max core file size", 0) == 0) {
            std::istringstream fields(line.substr(std::strlen("Max core file size")));
            std::string soft;
            std::string hard;
            fields >> soft >> hard;
            return soft == "0" && hard == "0";
        }
    }
    return false;
}

std::string ExecutablePath(pid_t pid) {
    char path[4096];
    const ssize_t n =
        ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

class ProgramGuard : public ::testing::TestWithParam<Program> {};

TEST_P(ProgramGuard, StartsNonDumpableWithCoreFilesOff) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "starting a program as another user needs root";
    }
    const Program& program = GetParam();
    char home[] = "/tmp/tarnel-guard-XXXXXX";
    ASSERT_NE(::mkdtemp(home), nullptr);
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(::chown(home, kNobody, kNobody), 0);
    // A copy of the program in that directory: the build tree may lie where the other user
    // cannot reach it (a clone in root's home).
    const std::filesystem::path copy =
        std::filesystem::path(home) / std::filesystem::path(program.arguments[0]).filename();
    std::filesystem::copy_file(program.arguments[0], copy);
    std::filesystem::permissions(copy, std::filesystem::perms(0755));
    std::vector<std::string> arguments = program.arguments;
    arguments[0] = copy.string();
    char real[4096];
    ASSERT_NE(::realpath(arguments[0].c_str(), real), nullptr);

    int keys[2];
    ASSERT_EQ(::pipe(keys), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(keys[0], STDIN_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::close(keys[1]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0 ||
            ::chdir(home) != 0) {
            ::_exit(127);
        }
        const rlimit open = {RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_CORE, &open);
        ::setenv("HOME", home, 1);
        ::setenv("XDG_RUNTIME_DIR", home, 1);
        ::setenv("TMPDIR", home, 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(keys[0]);

    // Once the program runs (its own executable, not the forked test) and its core limit is 0,
    // the guard has been made; a program without it never gets there.
    bool guarded = false;
    for (int wait = 0; wait < 200 && !guarded; ++wait) {
        guarded = ExecutablePath(pid) == real && CoreLimitIsZero(pid);
        if (!guarded) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    struct stat status {};
    const int statted = ::stat(("/proc/" + std::to_string(pid) + "/status").c_str(), &status);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(keys[1]);
    std::filesystem::remove_all(home);
    EXPECT_TRUE(guarded) << program.name << " still has core files on";
    ASSERT_EQ(statted, 0);
    EXPECT_EQ(status.st_uid, 0u) << program.name << " is dumpable: /proc shows it as its user's";
}

std::vector<Program> Programs() {
    std::vector<Program> programs = {
        {"tarnel", {TARNEL_CLI_PATH, "decrypt", "-"}},  // waits for the archive on stdin
        {"trnsfx", {TARNEL_STUB_PATH}},                 // no archive: waits for a key
        {"swapwipe", {TARNEL_SWAPWIPE_PATH}},           // waits for a key
    };
#ifdef TARNEL2_PATH
    programs.push_back({"tarnel2", {TARNEL2_PATH}});
#endif
    return programs;
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramGuard, ::testing::ValuesIn(Programs()),
                         [](const ::testing::TestParamInfo<Program>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace tarnel
