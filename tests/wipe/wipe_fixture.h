// The fixture of the wipe job tests: the scripted host, a fixed OS random source (so the key of
// each job, and with it the overwrite data, is known), the keystream the jobs must write, and a
// filesystem of the test's own (tests/wipe/mounted_fs.h).
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/pc1.h"
#include "mounted_fs.h"
#include "platform/os_random.h"
#include "support/scripted_host.h"
#include "wipe/wipe_job.h"

namespace tarnel::test {

// Key bytes 1, 2, 3, ... for every draw: each job is keyed with 01 02 ... 0A.
inline void CountingRandom(std::uint8_t* buffer, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        buffer[i] = static_cast<std::uint8_t>(i + 1);
    }
}

// Keystream bytes [from, from + count) of a job keyed by CountingRandom.
inline std::string JobKeystream(std::size_t from, std::size_t count) {
    Pc1Cipher cipher;
    CountingRandom(cipher.key, sizeof cipher.key);
    Pc1Init(cipher);
    std::string out(from + count, '\0');
    Pc1Fill(cipher, reinterpret_cast<std::uint8_t*>(out.data()), out.size());
    return out.substr(from);
}

inline WipeSettings Settings(WipeSource source, std::uint8_t passes = 1, bool zeros = false) {
    WipeSettings settings;
    settings.source = source;
    settings.passes = passes;
    settings.zeroLastPass = zeros;
    return settings;
}

inline struct stat StatOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

inline bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

class WipeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetOsRandomSourceForTesting(&CountingRandom);
        host_ = std::make_unique<ScriptedHost>();
    }
    void TearDown() override {
        host_.reset();
        SetOsRandomSourceForTesting(nullptr);
    }

    ScriptedHost& host() { return *host_; }
    Session& session() { return host_->session(); }
    FileList& wipeList() { return host_->session().wipeList; }

    JobOutcome Wipe(const WipeSettings& settings) { return StartWipe(*host_, settings); }
    // A drive job over the filesystem of the fixture.
    JobOutcome WipeDrive(const WipeSettings& settings) {
        session().options.WipeDrive = drive_.root();
        return StartWipe(*host_, settings);
    }

    MountedFs drive_;
    std::unique_ptr<ScriptedHost> host_;
};

inline constexpr uid_t kNobody = 65534;

// Runs job in a child process as an ordinary user (kNobody); the texts it showed come back.
inline std::vector<std::string> RunAsNobody(const std::function<std::vector<std::string>()>& job) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return {"(no pipe)"};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0) {
            ::_exit(3);
        }
        std::string out;
        for (const std::string& text : job()) {
            out += text + '\n';
        }
        const ssize_t put = ::write(pipeFds[1], out.data(), out.size());
        ::_exit(put == static_cast<ssize_t>(out.size()) ? 0 : 4);
    }
    ::close(pipeFds[1]);
    std::string all;
    char chunk[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;) {
        all.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return {"(child failed)"};
    }
    std::vector<std::string> texts;
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t end = all.find('\n', at);
        texts.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    return texts;
}

#define MOUNT_OR_SKIP(call)                      \
    do {                                         \
        if (!(call)) {                           \
            GTEST_SKIP() << drive_.skipReason(); \
        }                                        \
    } while (false)

}  // namespace tarnel::test
