// DirectorySearch: one pass over the entries of a directory, in the order the filesystem
// reports them, each with what lstat tells about it (links are not followed).
//
// Promises: Open refuses a symbolic link (O_NOFOLLOW) and anything that is not a directory;
// "." and ".." are never reported; each search owns its own position, so searches of nested
// directories can be open at once and a parent's continues where it stood. An entry that
// vanishes between listing and lstat is skipped. Nothing throws; Open reports errno.
// Needs: POSIX (openat, fdopendir, fstatat).
#pragma once

#include <dirent.h>

#include <string>

#include "platform/file.h"

namespace tarnel {

struct DirectoryEntry {
    std::string name;  // the name inside the directory, no path
    FileStat stat;     // of the entry itself (lstat)
};

class DirectorySearch {
  public:
    DirectorySearch() = default;
    ~DirectorySearch();
    DirectorySearch(const DirectorySearch&) = delete;
    DirectorySearch& operator=(const DirectorySearch&) = delete;

    // errno, 0 on success.
    [[nodiscard]] int Open(const char* path) noexcept;
    // The next entry; false at the end of the directory or on an error reading it.
    [[nodiscard]] bool Next(DirectoryEntry& entry);
    // The directory itself, as fstat sees it once open.
    const FileStat& self() const noexcept { return self_; }

  private:
    DIR* dir_ = nullptr;
    FileStat self_;
};

}  // namespace tarnel
