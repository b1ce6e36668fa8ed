#include "encrypt/copy_stub.h"

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "format/binary_layout.h"
#include "platform/file.h"
#include "platform/path.h"

#ifndef TARNEL_STUB_INSTALL_DIR
#define TARNEL_STUB_INSTALL_DIR "/usr/local/lib/tarnel"
#endif

namespace tarnel {

namespace {

std::string OwnDirectory() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return ".";
    }
    return DirectoryPart(std::string_view(path, static_cast<std::size_t>(length)));
}

std::string StubIn(const std::string& directory) {
    return JoinPath(directory, kStubFileName);
}

}  // namespace

std::vector<std::string> StubSearchDirectories() {
    return {OwnDirectory(), TARNEL_STUB_INSTALL_DIR};
}

std::string FindStubPath(const std::string& directory) {
    if (!directory.empty()) {
        return StubIn(directory);
    }
    const std::vector<std::string> directories = StubSearchDirectories();
    for (const std::string& candidate : directories) {
        const std::string path = StubIn(candidate);
        if (PathExists(path.c_str())) {
            return path;
        }
    }
    return StubIn(directories.front());
}

void StubLengthScanner::Feed(const std::uint8_t* bytes, std::size_t count) {
    // The bytes carried over from the last piece start no complete field yet; scan them
    // together with the new ones as one stream, each start position exactly once.
    const std::size_t total = carried_ + count;
    auto at = [&](std::size_t i) { return i < carried_ ? carry_[i] : bytes[i - carried_]; };
    for (std::size_t p = 0; p + kStubLengthFieldSize <= total; ++p) {
        bool match = true;
        for (std::size_t k = 0; k < sizeof kStubLengthMarker && match; ++k) {
            match = at(p + k) == kStubLengthMarker[k];
        }
        if (match) {
            if (found_++ == 0) {
                const std::size_t v = p + sizeof kStubLengthMarker;
                stubLength_ = static_cast<std::uint32_t>(at(v)) |
                              (static_cast<std::uint32_t>(at(v + 1)) << 8) |
                              (static_cast<std::uint32_t>(at(v + 2)) << 16) |
                              (static_cast<std::uint32_t>(at(v + 3)) << 24);
            }
        }
    }
    std::uint8_t next[sizeof carry_];
    const std::size_t keep = total < sizeof carry_ ? total : sizeof carry_;
    for (std::size_t i = 0; i < keep; ++i) {
        next[i] = at(total - keep + i);
    }
    std::memcpy(carry_, next, keep);
    carried_ = keep;
    fed_ += count;
}

StubLengthCheck StubLengthScanner::Result(std::uint64_t fileSize) const {
    StubLengthCheck check;
    check.stubLength = stubLength_;
    if (found_ == 0) {
        check.status = StubLengthStatus::Missing;
    } else if (found_ > 1) {
        check.status = StubLengthStatus::Repeated;
    } else if (stubLength_ != fileSize || fed_ != fileSize) {
        check.status = StubLengthStatus::Mismatch;
    } else {
        check.status = StubLengthStatus::Ok;
    }
    return check;
}

StubLengthCheck CheckStubLength(const std::uint8_t* bytes, std::size_t size) {
    StubLengthScanner scanner;
    scanner.Feed(bytes, size);
    return scanner.Result(size);
}

bool CopyStub(Host& host, const std::string& stubPath, ArmourWriter& output) {
    FileHandle handle;
    if (handle.OpenRead(stubPath.c_str()) != 0) {
        host.ReportJobError("Error opening " + stubPath);
        return false;
    }
    File stub(std::move(handle), stubPath);
    StubLengthScanner scanner;
    auto piece = std::make_unique<std::uint8_t[]>(kDataBlockSize);
    std::uint64_t copied = 0;
    bool written = true;
    for (;;) {
        const std::size_t n = stub.Read(piece.get(), kDataBlockSize);
        if (n == 0) {
            break;
        }
        scanner.Feed(piece.get(), n);
        copied += n;
        if (!output.WriteArchiveBytes(n, piece.get())) {
            written = false;
            break;
        }
        if (n < kDataBlockSize) {
            break;
        }
    }
    if (!written) {
        host.ReportJobError("Write error, disk may be full.");
        return false;
    }
    // The size as read, not as stat reports it: a stub that changes while it is copied fails.
    if (scanner.Result(copied).status != StubLengthStatus::Ok) {
        host.ReportJobError("The stub file " + stubPath +
                            "\ris damaged or is not a self-extracting stub.");
        return false;
    }
    return true;
}

}  // namespace tarnel
