#include "cli/private_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "cli/signals.h"

namespace tarnel::cli {

std::string DefaultTemporaryDirectory() {
    const char* fromEnvironment = std::getenv("TMPDIR");
    if (fromEnvironment != nullptr && fromEnvironment[0] != '\0') {
        return fromEnvironment;
    }
    return "/tmp";
}

// ---- PrivateDirectory

int PrivateDirectory::Create(const std::string& parent) {
    Remove();
    std::string pattern = parent + "/tarnel-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        return errno;
    }
    path_ = std::move(pattern);
    RegisterCleanupPath(path_.c_str());
    return 0;
}

void PrivateDirectory::Remove() noexcept {
    if (path_.empty()) {
        return;
    }
    if (DIR* directory = ::opendir(path_.c_str()); directory != nullptr) {
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(directory)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(directory);
        for (const std::string& name : names) {
            ::unlink((path_ + "/" + name).c_str());
        }
    }
    ::rmdir(path_.c_str());
    UnregisterCleanupPath(path_.c_str());
    path_.clear();
}

// ---- InputSpool

InputSpool::~InputSpool() {
    if (!link_.empty()) {
        ::unlink(link_.c_str());
        UnregisterCleanupPath(link_.c_str());
    }
    if (file_ >= 0) {
        ::close(file_);
    }
}

int InputSpool::Fill(int fd, const std::string& parent) {
    if (const int error = directory_.Create(parent); error != 0) {
        return error;
    }
    file_ = ::open(directory_.path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (file_ < 0) {
        std::string pattern = directory_.path() + "/spool-XXXXXX";
        file_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (file_ < 0) {
            return errno;
        }
        ::unlink(pattern.c_str());
        ::fchmod(file_, 0600);
    }

    constexpr std::size_t kPiece = 128 * 1024;
    auto buffer = std::make_unique<char[]>(kPiece);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.get(), kPiece);
        if (got < 0) {
            if (errno == EINTR) {
                if (CancelRequested()) {
                    return ECANCELED;
                }
                continue;
            }
            return errno;
        }
        if (got == 0) {
            break;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put =
                ::write(file_, buffer.get() + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno;
            }
            done += put;
        }
    }
    if (CancelRequested()) {
        return ECANCELED;
    }

    link_ = directory_.path() + "/stdin";
    const std::string target = "/proc/self/fd/" + std::to_string(file_);
    if (::symlink(target.c_str(), link_.c_str()) != 0) {
        const int error = errno;
        link_.clear();
        return error;
    }
    RegisterCleanupPath(link_.c_str());
    return 0;
}

}  // namespace tarnel::cli
