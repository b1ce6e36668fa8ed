#include "wipe/directory_wipe.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/file_list.h"
#include "platform/directory_search.h"
#include "platform/file.h"
#include "platform/path.h"

namespace tarnel {

namespace {

std::string Collect(const std::string& dir, dev_t device, unsigned depth, DirectoryTree& tree) {
    if (depth > kTreeDepthLimit) {
        return dir + " lies more than " + std::to_string(kTreeDepthLimit) +
               " levels deep: nothing wiped.";
    }
    DirectorySearch search;
    if (int error = search.Open(dir.c_str()); error != 0) {
        return dir + " cannot be read (" + std::strerror(error) + "): nothing wiped.";
    }
    if (search.self().device != device) {
        return dir + " is another mounted filesystem: nothing wiped.";
    }
    std::vector<std::string> subdirectories;
    DirectoryEntry entry;
    while (search.Next(entry)) {
        const std::string path = JoinPath(dir, entry.name);
        if (entry.stat.device != device) {
            return path + " is another mounted filesystem: nothing wiped.";
        }
        if (entry.stat.isRegular()) {
            if (tree.files.size() == FileList::kMaxLines) {
                return dir + " holds more than " + std::to_string(FileList::kMaxLines) +
                       " files: nothing wiped.";
            }
            tree.files.push_back(path);
        } else if (entry.stat.isDirectory()) {
            subdirectories.push_back(path);
        } else {
            return path + " is not a regular file or directory: nothing wiped.";
        }
    }
    for (const std::string& subdirectory : subdirectories) {
        if (std::string refusal = Collect(subdirectory, device, depth + 1, tree);
            !refusal.empty()) {
            return refusal;
        }
    }
    tree.directories.push_back(dir);
    return "";
}

// The directory renamed to as many "0"s as its name has bytes (else "1"s, ...), where that
// name is free; the path it has afterwards.
std::string RenameOverName(const std::string& dir) {
    std::string path = dir;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const std::size_t length = FileNamePart(path).size();
    for (char digit = '0'; digit <= '9'; ++digit) {
        const std::string renamed = ReplaceFileName(path, std::string(length, digit));
        if (renamed == path) {
            return path;
        }
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, renamed.c_str(), RENAME_NOREPLACE) == 0) {
            return renamed;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return path;
}

}  // namespace

std::string CollectDirectoryTree(const std::string& dir, DirectoryTree& tree) {
    tree = {};
    FileStat top;
    if (int error = TryStatPath(dir.c_str(), top); error != 0) {
        return dir + " cannot be read (" + std::strerror(error) + "): nothing wiped.";
    }
    if (!top.isDirectory()) {
        return dir + " is not a directory: nothing wiped.";
    }
    std::string refusal = Collect(dir, top.device, 1, tree);
    if (!refusal.empty()) {
        tree = {};
    }
    return refusal;
}

std::uint32_t RemoveWipedDirectories(Host& host, const std::vector<std::string>& directories) {
    std::uint32_t removed = 0;
    for (const std::string& dir : directories) {
        const std::string renamed = RenameOverName(dir);
        if (::rmdir(renamed.c_str()) == 0) {
            ++removed;
            continue;
        }
        if (renamed != dir) {
            ::renameat2(AT_FDCWD, renamed.c_str(), AT_FDCWD, dir.c_str(), RENAME_NOREPLACE);
        }
        host.ShowError("Cannot remove directory " + dir + ".");
    }
    host.ShowInformation(std::to_string(removed) +
                         (removed == 1 ? " directory removed." : " directories removed."));
    return removed;
}

}  // namespace tarnel
