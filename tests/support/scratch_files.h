// Small file helpers shared by the tests: a private scratch directory under /tmp that is removed
// with everything in it when the helper goes, whole-file reads and writes, a directory's names.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace tarnel::testing_support {

class ScratchDir {
  public:
    // prefix names the directory, <base>/<prefix>-XXXXXX; path() is empty when it could not be
    // made.
    explicit ScratchDir(const char* prefix = "tarnel", const std::string& base = "/tmp") {
        std::string pattern = base + "/" + prefix + "-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~ScratchDir() {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// The whole content of a file; empty when it cannot be read.
inline std::string ReadWhole(const std::string& path) {
    std::string text;
    if (std::FILE* in = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
            text.append(buffer, n);
        }
        std::fclose(in);
    }
    return text;
}

// Creates or replaces a file with bytes; a failure fails the test.
inline void WriteWhole(const std::string& path, const std::string& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size()) << path;
    ASSERT_EQ(std::fclose(out), 0) << path;
}

// The names in a directory, sorted.
inline std::vector<std::string> SortedNames(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(directory)) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace tarnel::testing_support
