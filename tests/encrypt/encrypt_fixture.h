// The fixture of the encrypt job tests: a scratch directory, the scripted host, fixed randomness
// (the OS source replaced by a recorded generator, RandomSeed fixed), and helpers to make
// sources, run the job and read its output back.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "archive_probe.h"
#include "crypto/random.h"
#include "encrypt/copy_stub.h"
#include "encrypt/encrypt_job.h"
#include "platform/os_random.h"
#include "support/scratch_files.h"
#include "support/scripted_host.h"
#include "support/test_data.h"
#include "support/time_zone.h"

namespace tarnel::testing_support {

inline constexpr std::string_view kPassword = "correct horse";

// Every byte the job drew from the OS random source, in order.
inline std::vector<std::uint8_t>& DrawnRandom() {
    static std::vector<std::uint8_t> drawn;
    return drawn;
}

inline void RecordedRandom(std::uint8_t* buffer, std::size_t count) {
    static std::uint32_t state = 0x2545F491u;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        buffer[i] = static_cast<std::uint8_t>(state >> 23);
        DrawnRandom().push_back(buffer[i]);
    }
}

// Text that compresses well.
inline std::string Prose(std::size_t size) {
    static constexpr std::string_view kWords = "the quick brown fox jumps over the lazy dog ";
    std::string out;
    while (out.size() < size) {
        out += kWords;
    }
    out.resize(size);
    return out;
}

// A stand-in for the stub: size bytes whose embedded length field says recorded.
inline std::string StubWithLength(std::size_t size, std::uint32_t recorded) {
    std::string stub(size, 's');
    std::string field(reinterpret_cast<const char*>(kStubLengthMarker), 8);
    for (int i = 0; i < 4; ++i) {
        field += static_cast<char>((recorded >> (8 * i)) & 0xFF);
    }
    stub.replace(16, field.size(), field);
    return stub;
}

class EncryptFixture : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        dir_ = scratch_.path();
        DrawnRandom().clear();
        SetOsRandomSourceForTesting(&RecordedRandom);
        RandomSeed = 20240101u;
        host.session().lastDirectory = dir_;
    }
    void TearDown() override { SetOsRandomSourceForTesting(nullptr); }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    std::string Write(const std::string& name, const std::string& content) {
        const std::string path = Path(name);
        std::FILE* out = std::fopen(path.c_str(), "wb");
        EXPECT_NE(out, nullptr) << path;
        if (out != nullptr) {
            std::fwrite(content.data(), 1, content.size(), out);
            std::fclose(out);
        }
        return path;
    }

    void List(std::initializer_list<std::string> paths) {
        for (const std::string& path : paths) {
            ASSERT_TRUE(host.session().encryptList.Add(path));
        }
    }

    // Names in the scratch directory, sorted.
    std::vector<std::string> DirNames(const std::string& directory = {}) const {
        return testing_support::SortedNames(directory.empty() ? dir_ : directory);
    }

    // Queues the save dialog's answer and the password for a file target.
    void AnswerFileTarget(const std::string& path, std::string_view password = kPassword,
                          bool caseSensitive = true) {
        host.QueueSaveFile(path);
        host.QueueEncryptPassword(password, caseSensitive);
    }

    static EncryptSettings Settings(EncryptSource source, EncryptTarget target,
                                    CipherKind cipher = CipherKind::Pc1, bool compress = false,
                                    bool encryptHeaders = false) {
        EncryptSettings settings;
        settings.source = source;
        settings.target = target;
        settings.cipher = cipher;
        settings.compress = compress;
        settings.encryptHeaders = encryptHeaders;
        return settings;
    }

    JobOutcome Encrypt(const EncryptSettings& settings) { return StartEncrypt(host, settings); }

    // The gauge is closed and the window usable again, whatever way the job ended.
    void ExpectWoundDown() {
        EXPECT_FALSE(host.gauge.visible);
        EXPECT_TRUE(host.mainWindowEnabled);
        EXPECT_FALSE(host.session().JobRunning());
    }

    std::vector<std::string> LinesOf(const LineStore& store) const {
        return {store.begin(), store.end()};
    }

    ScriptedHost host;
    ScratchDir scratch_{"tarnel-encrypt"};
    std::string dir_;
};

}  // namespace tarnel::testing_support
