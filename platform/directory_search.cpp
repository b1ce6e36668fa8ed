#include "platform/directory_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tarnel {

DirectorySearch::~DirectorySearch() {
    if (dir_ != nullptr) {
        ::closedir(dir_);
    }
}

int DirectorySearch::Open(const char* path) noexcept {
    if (dir_ != nullptr) {
        ::closedir(dir_);
        dir_ = nullptr;
    }
    int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    FileHandle owner(fd);
    if (int error = owner.Stat(self_); error != 0) {
        return error;
    }
    dir_ = ::fdopendir(fd);
    if (dir_ == nullptr) {
        return errno;
    }
    owner.release();
    return 0;
}

bool DirectorySearch::Next(DirectoryEntry& entry) {
    if (dir_ == nullptr) {
        return false;
    }
    for (;;) {
        errno = 0;
        const struct dirent* found = ::readdir(dir_);
        if (found == nullptr) {
            return false;
        }
        if (std::strcmp(found->d_name, ".") == 0 || std::strcmp(found->d_name, "..") == 0) {
            continue;
        }
        struct stat st {};
        if (::fstatat(::dirfd(dir_), found->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        entry.name = found->d_name;
        entry.stat.size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
        entry.stat.mode = st.st_mode;
        entry.stat.device = st.st_dev;
        entry.stat.inode = st.st_ino;
        entry.stat.links = st.st_nlink;
        entry.stat.owner = st.st_uid;
        entry.stat.accessTime = st.st_atim;
        entry.stat.modifyTime = st.st_mtim;
        return true;
    }
}

}  // namespace tarnel
