// Helpers of the stub tests: the shipped stub file, a scratch directory with an empty directory
// to extract into, self-extracting files made from the stub and an archive, and the files an
// extraction left behind.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "sfx_archive_builder.h"
#include "support/scratch_files.h"

namespace tarnel::testing_support {

inline std::string StubFilePath() {
    if (const char* build = std::getenv("TARNEL_BUILD_DIR")) {
        return std::string(build) + "/sfx/TRNSFX.DAT";
    }
    return TARNEL_STUB_FILE;
}

inline bool WriteFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && ok && ::chmod(path.c_str(), mode) == 0;
}

// Names and contents of the regular files in a directory; anything else is listed with a
// content of "<not a regular file>".
inline std::map<std::string, std::string> ListFiles(const std::string& directory) {
    std::map<std::string, std::string> files;
    for (const auto& item : std::filesystem::directory_iterator(directory)) {
        const std::string name = item.path().filename().string();
        files[name] = item.is_regular_file() && !item.is_symlink() ? ReadWhole(item.path())
                                                                   : "<not a regular file>";
    }
    return files;
}

class SfxScratch {
  public:
    SfxScratch() : scratch_("tarnel-sfx"), root_(scratch_.path()) {
        if (ok()) {
            std::filesystem::create_directory(run());
        }
    }
    SfxScratch(const SfxScratch&) = delete;
    SfxScratch& operator=(const SfxScratch&) = delete;

    bool ok() const { return !root_.empty(); }
    const std::string& root() const { return root_; }
    // The empty directory the stub runs in.
    std::string run() const { return root_ + "/run"; }
    std::string inRun(const std::string& name) const { return run() + "/" + name; }

    // The stub followed by the archive, as an executable beside (not inside) the run directory.
    // The archive must have been built with archiveOffset = the stub's size.
    std::string MakeSelfExtracting(const std::string& archiveBytes,
                                   const std::string& name = "SELF.EXE") const {
        const std::string path = root_ + "/" + name;
        WriteFile(path, ReadWhole(StubFilePath()) + archiveBytes, 0755);
        return path;
    }

  private:
    ScratchDir scratch_;
    std::string root_;
};

inline std::uint64_t StubSize() {
    return ReadWhole(StubFilePath()).size();
}

}  // namespace tarnel::testing_support
