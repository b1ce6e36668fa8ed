// The fixture of the wipe job tests: the scripted host, a fixed OS random source (so the key of
// each job, and with it the overwrite data, is known), the keystream the jobs must write, and a
// filesystem of the test's own (tests/wipe/mounted_fs.h).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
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
    settings.source = static_cast<std::uint8_t>(source);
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

    WipeOutcome Wipe(const WipeSettings& settings) { return StartWipe(*host_, settings); }
    // A drive job over the filesystem of the fixture.
    WipeOutcome WipeDrive(const WipeSettings& settings) {
        session().options.WipeDrive = drive_.root();
        return StartWipe(*host_, settings);
    }

    MountedFs drive_;
    std::unique_ptr<ScriptedHost> host_;
};

#define MOUNT_OR_SKIP(call)                      \
    do {                                         \
        if (!(call)) {                           \
            GTEST_SKIP() << drive_.skipReason(); \
        }                                        \
    } while (false)

}  // namespace tarnel::test
