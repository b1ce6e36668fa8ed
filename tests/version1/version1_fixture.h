// The version 1.0 tests' fixture: an input and an output directory side by side, a scripted
// host whose `lastDirectory` is the output directory, a DecryptState, and short ways to write
// an archive, open it, decrypt it and look at what came out.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "decrypt/decrypt_job.h"
#include "decrypt/decrypt_state.h"
#include "decrypt/open_source.h"
#include "support/expected_messages.h"
#include "support/scratch_files.h"
#include "support/scripted_host.h"
#include "support/test_data.h"
#include "support/version1_writer.h"

namespace tarnel::testing_support {

// An input and an output directory side by side in one scratch directory.
class V1Scratch {
  public:
    V1Scratch() : dir_("tarnel-v1") {
        if (!dir_.path().empty()) {
            std::filesystem::create_directory(in());
            std::filesystem::create_directory(out());
        }
    }

    const std::string& root() const { return dir_.path(); }
    std::string in() const { return dir_ / "in"; }
    std::string out() const { return dir_ / "out"; }

  private:
    ScratchDir dir_;
};

class V1Fixture : public ::testing::Test {
  public:
    void SetUp() override { host.session().lastDirectory = dirs.out(); }

    std::string InPath(const std::string& name) const { return dirs.in() + "/" + name; }
    std::string OutPath(const std::string& name) const { return dirs.out() + "/" + name; }

    std::string WriteBinary(const V1Spec& spec, const std::string& name = "OLD.TRN") {
        const std::string path = InPath(name);
        WriteWhole(path, BuildV1Binary(spec).bytes);
        return path;
    }
    // The text split after the given line indexes, as OLD.ASC, OLD.T02, ...; the first path.
    std::string WriteAscii(const std::vector<std::string>& lines,
                           const std::vector<std::size_t>& splitAfter = {},
                           const std::vector<std::string>& mailHeaders = {},
                           const std::string& name = "OLD.ASC") {
        const std::vector<std::vector<std::string>> files =
            SplitV1Text(lines, splitAfter, mailHeaders);
        const std::string base = name.substr(0, name.find('.'));
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string fileName =
                i == 0 ? name : base + ".T" + (i + 1 < 10 ? "0" : "") + std::to_string(i + 1);
            WriteWhole(InPath(fileName), JoinLines(files[i], lineEnd));
        }
        return InPath(name);
    }

    OpenOutcome Open(const std::string& path) {
        return OpenSource(host, state, SourceKind::File, path);
    }
    // Decrypts the selected lines (all when none is selected) with the password typed.
    DecryptResult Decrypt(const std::string& password, bool selectAll = true) {
        if (selectAll) {
            SelectAll(host, state);
        }
        host.QueueDecryptPassword(password);
        return StartDecrypt(host, state, DecryptSettings{});
    }
    std::vector<ScriptedHost::Message> MessagesSince(std::size_t first) const {
        return {host.messages().begin() + static_cast<std::ptrdiff_t>(first),
                host.messages().end()};
    }

    V1Scratch dirs;
    std::string lineEnd = "\r\n";
    ScriptedHost host;
    DecryptState state;
};

}  // namespace tarnel::testing_support
