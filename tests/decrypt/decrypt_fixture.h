// The decrypt tests' fixture: a scratch directory, fixed randomness, a scripted host and a
// DecryptState, with short ways to write an archive, open it and read what came out.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "crypto/random.h"
#include "decrypt/decrypt_job.h"
#include "decrypt/decrypt_state.h"
#include "decrypt/open_source.h"
#include "platform/os_random.h"
#include "support/archive_builder.h"
#include "support/expected_messages.h"
#include "support/scratch_files.h"
#include "support/scripted_host.h"

namespace tarnel::testing_support {

// A repeatable stand-in for the operating system's random bytes.
inline void CountingRandom(std::uint8_t* buffer, std::size_t count) {
    static std::uint32_t state = 0x2468ACE1u;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        buffer[i] = static_cast<std::uint8_t>(state >> 23);
    }
}

class DecryptFixture : public ::testing::Test {
  public:
    void SetUp() override {
        SetOsRandomSourceForTesting(&CountingRandom);
        RandomSeed = 12345;
        host.session().lastDirectory = out.path();
    }
    void TearDown() override { SetOsRandomSourceForTesting(nullptr); }

    std::string WriteArchive(const std::string& name, const std::string& bytes) {
        const std::string path = in / name;
        WriteWhole(path, bytes);
        return path;
    }
    OpenOutcome OpenFile(const std::string& path) {
        return OpenSource(host, state, SourceKind::File, path);
    }
    OpenOutcome OpenText(SourceKind kind, const std::vector<std::string>& lines) {
        if (kind == SourceKind::Editor) {
            host.editorText.Clear();
            for (const std::string& line : lines) {
                host.editorText.Append(line);
            }
        } else {
            host.clipboardText = JoinLines(lines, "\r\n");
        }
        return OpenSource(host, state, kind);
    }
    // Opens bytes of a binary archive written as name, with the password when it is asked.
    OpenOutcome OpenBinary(const ArchiveSpec& spec, const std::string& name = "ARCHIVE.TRN") {
        if (spec.headersEncrypted) {
            host.QueueAnswer(Answer::Ok);
            host.QueueDecryptPassword(spec.password);
        }
        return OpenFile(WriteArchive(name, BuildBinaryArchive(spec)));
    }
    DecryptResult DecryptAll(TargetKind target = TargetKind::DiskFiles) {
        SelectAll(host, state);
        DecryptSettings settings;
        settings.target = target;
        return StartDecrypt(host, state, settings);
    }
    std::vector<ScriptedHost::Message> MessagesSince(std::size_t first) const {
        return {host.messages().begin() + static_cast<std::ptrdiff_t>(first),
                host.messages().end()};
    }

    ScratchDir in;
    ScratchDir out;
    ScriptedHost host;
    DecryptState state;
};

}  // namespace tarnel::testing_support
