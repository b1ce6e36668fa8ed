// Shared by the version 1.0 fuzz targets: a host that types the fixed password, answers every
// question the way that goes furthest (Yes, OK), selects every line and lets time run 1 s per
// event pump (so the half-second pause after each file costs nothing); a scratch tree with an
// input and a target directory; and the check that the readers wrote nothing outside the target
// directory and left no temporary file behind.
#pragma once

#include <stdlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "decrypt/version1_job.h"
#include "format_fuzz_host.h"

namespace tarnel {

// The seed corpus is written with this password in upper case.
inline constexpr std::string_view kVersion1FuzzPassword = "fuzz";

class Version1FuzzHost : public FuzzHost {
  public:
    std::size_t shown = 0;
    std::set<std::string> panels;  // every name the decryptors worked on

    std::optional<SecretBytes> AskDecryptPassword(std::string_view, bool) override {
        return SecretBytes(kVersion1FuzzPassword);
    }
    bool IsDecryptLineSelected(std::size_t) override { return true; }
    void SetGaugePanel(std::string_view text) override { panels.emplace(text); }
    void ProcessEvents() override { now_ += 1000; }
    std::uint64_t TickCount() override { return now_; }

  protected:
    Answer AskMessageBox(Question, MessageKind, Buttons buttons, std::string_view) override {
        ++shown;
        return FurthestAnswer(buttons);
    }

  private:
    std::uint64_t now_ = 0;
};

// The entry tables of one listing.
struct Version1FuzzTables {
    std::array<std::uint64_t, 1000> positions{};
    std::array<std::uint8_t, 1000> splitFiles{};
    std::array<std::uint32_t, 1000> sizes{};

    Version1Archive For(const std::string& path) {
        return {path, "FUZZ", positions, splitFiles, sizes};
    }
};

class Version1FuzzScratch {
  public:
    Version1FuzzScratch() {
        char pattern[] = "/tmp/tarnel-fuzz-v1-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::abort();
        }
        root_ = pattern;
    }
    ~Version1FuzzScratch() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    std::string in() const { return root_ + "/in"; }
    std::string out() const { return root_ + "/out"; }

    // Empties both directories.
    void Reset() const {
        std::filesystem::remove_all(in());
        std::filesystem::remove_all(out());
        std::filesystem::create_directory(in());
        std::filesystem::create_directory(out());
    }
    void Put(const std::string& name, std::string_view bytes) const {
        std::FILE* file = std::fopen((in() + "/" + name).c_str(), "wb");
        if (file == nullptr) {
            std::abort();
        }
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        inputs_.push_back(name);
    }
    // Nothing but the two directories in the root, nothing new among the inputs, and in the
    // target directory only regular files under names the decryptors worked on (so no
    // temporary file is left).
    void Check(const std::set<std::string>& names) const {
        std::size_t entries = 0;
        for (const auto& item : std::filesystem::directory_iterator(root_)) {
            ++entries;
            const std::string name = item.path().filename().string();
            if (name != "in" && name != "out") {
                std::abort();
            }
        }
        std::size_t inputs = 0;
        for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator(in())) {
            ++inputs;
        }
        if (entries != 2 || inputs != inputs_.size()) {
            std::abort();
        }
        for (const auto& item : std::filesystem::directory_iterator(out())) {
            const std::string name = item.path().filename().string();
            if (!item.is_regular_file() || item.is_symlink() || names.count(name) == 0) {
                std::abort();
            }
        }
        inputs_.clear();
    }

  private:
    std::string root_;
    mutable std::vector<std::string> inputs_;
};

inline const Version1FuzzScratch& Version1Scratch() {
    static const Version1FuzzScratch scratch;
    return scratch;
}

}  // namespace tarnel
