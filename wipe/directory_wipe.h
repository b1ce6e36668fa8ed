// The directories of a file wipe of whole trees (`tarnel wipe files -r DIR`): the regular files
// under a directory are gathered for the wipe list, and once they are wiped the emptied
// directories go too, each renamed first so that its name does not stay in its parent's
// directory entries.
//
// Promises:
// - CollectDirectoryTree gathers every regular file under dir (names starting with "." too),
//   and the directories, deepest first, dir itself last. It follows no symbolic link and
//   refuses, before anything is wiped, a tree that holds anything but regular files and
//   directories (a link, a FIFO, a device), another mounted filesystem, a directory it cannot
//   read, more levels than kTreeDepthLimit or more files than a wipe list holds: it then
//   returns the reason, else "".
// - RemoveWipedDirectories renames each directory to a name of the same length made of "0"s
//   (never replacing anything) and removes it; one that cannot be removed is reported ("Cannot
//   remove directory ...") and the rest go on. At the end it shows how many were removed.
// Needs: a Host, platform/ (directory search, files).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

namespace tarnel {

inline constexpr unsigned kTreeDepthLimit = 64;

struct DirectoryTree {
    std::vector<std::string> files;
    std::vector<std::string> directories;  // deepest first, the top one last
};

std::string CollectDirectoryTree(const std::string& dir, DirectoryTree& tree);

// The number of directories removed.
std::uint32_t RemoveWipedDirectories(Host& host, const std::vector<std::string>& directories);

}  // namespace tarnel
