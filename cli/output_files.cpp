/*
 * Checks which output files already exist, asks whether they may be replaced, and copies a
 * finished file to a descriptor. MayReplace expects the list that ExistingPaths returns, not every
 * planned output, because it treats each entry as a conflict. Errors go to the host as text, and
 * the bool results only say whether to go on.
 */
#include "cli/output_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "cli/private_files.h"
#include "cli/signals.h"
#include "host/host.h"
#include "platform/file.h"

namespace tarnel::cli {

std::string TemporaryParent(const Environment& environment) {
    return environment.temporaryDirectory.empty() ? DefaultTemporaryDirectory()
                                                  : environment.temporaryDirectory;
}

std::vector<std::string> ExistingPaths(const std::vector<std::string>& paths) {
    std::vector<std::string> existing;
    for (const std::string& path : paths) {
        struct stat status = {};
        // lstat looks at the link itself, so a dangling link counts as existing. A path that lstat
        // cannot examine for whatever reason is left out.
        if (::lstat(path.c_str(), &status) == 0) {
            existing.push_back(path);
        }
    }
    return existing;
}

bool MayReplace(TerminalHost& host, const std::vector<std::string>& existing, bool force) {
    if (existing.empty() || force) {
        return true;
    }
    std::string names;
    for (const std::string& path : existing) {
        names += (names.empty() ? "" : ", ") + path;
    }
    // For a.bin and b.bin this gives "a.bin, b.bin exist", so one question or one error covers the
    // whole list.
    const std::string what = names + (existing.size() == 1 ? " exists" : " exist");
    if (!host.terminalAvailable()) {
        host.SetUsageError(what + "; use --force to replace " +
                           (existing.size() == 1 ? "it" : "them"));
        return false;
    }
    const Answer answer =
        host.MessageBox(MessageKind::Confirmation, Buttons::YesNo,
                        what + ". Replace " + (existing.size() == 1 ? "it?" : "them?"),
                        Question::ReplaceOutputFiles);
    return answer == Answer::Yes;
}

bool CopyToStream(TerminalHost& host, const std::string& path, int fd) {
    FileHandle file;
    if (const int error = file.OpenRead(path.c_str()); error != 0) {
        host.PrintError("Error opening " + path + ": " + std::strerror(error));
        return false;
    }
    constexpr std::size_t kPiece = 64 * 1024;
    auto buffer = std::make_unique<std::uint8_t[]>(kPiece);
    for (;;) {
        // Checked once per piece, so at most 64 KiB more is written after a cancel request before
        // the loop notices it.
        if (TakeCancelRequest()) {
            host.PrintError("Cancelled.");
            return false;
        }
        const IoResult got = file.Read(buffer.get(), kPiece);
        if (got.error != 0) {
            host.PrintError("Error reading " + path + ": " + std::strerror(got.error));
            return false;
        }
        if (got.count == 0) {
            return true;
        }
        std::size_t done = 0;
        while (done < got.count) {
            const ssize_t put = ::write(fd, buffer.get() + done, got.count - done);
            if (put < 0 && errno == EINTR) {
                continue;
            }
            // A write that takes nothing would repeat forever, so 0 counts as a failure; it sets
            // no errno, hence EIO.
            if (put <= 0) {
                host.PrintError(std::string("Error writing to standard output: ") +
                                std::strerror(put < 0 ? errno : EIO));
                return false;
            }
            done += static_cast<std::size_t>(put);
        }
    }
}

}  // namespace tarnel::cli
