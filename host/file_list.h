// FileList: the model behind the encrypt list and the wipe list of the main window.
//
// Promises: lines are full paths, kept exactly as given (no case folding) and sorted without
// regard to case (ASCII letters folded for the comparison only), ties in byte order; the same
// path may appear more than once. At most kMaxLines lines: Add refuses further paths. Each line
// keeps the size and slack found on the disk when it was added, so Remove subtracts exactly what
// Add counted even when the file has changed or gone since. `fileTotalBytes` and
// `fileTotalSlack` are 64-bit. Indexes count from 0, as the list box does.
// Needs: platform/ for sizes and cluster sizes (or an injected FileProbe, for tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// What accounting needs to know about a file; zeros when it cannot be read.
struct FileFacts {
    std::uint64_t size = 0;
    std::uint32_t clusterSize = 0;  // 0: unknown, no slack is counted
};
using FileProbe = std::function<FileFacts(const std::string& path)>;

// The probe on the real disk: the size of the file (links followed), and ClusterSize of its
// filesystem.
FileFacts ProbeFileOnDisk(const std::string& path);

// The bytes of the last allocation unit that a file of this size leaves unused.
std::uint64_t SlackOf(std::uint64_t size, std::uint32_t clusterSize) noexcept;

// True when a sorts before b: case-insensitive (ASCII), ties broken by the bytes.
bool FileListLess(std::string_view a, std::string_view b) noexcept;

class FileList {
  public:
    static constexpr std::size_t kMaxLines = 1000;

    FileList();
    explicit FileList(FileProbe probe);

    std::size_t Count() const noexcept { return lines_.size(); }
    bool IsFull() const noexcept { return lines_.size() >= kMaxLines; }
    const std::string& Line(std::size_t index) const;
    std::vector<std::string> Lines() const;

    // Inserts path at its sorted place and accounts for it; false when the list is full.
    bool Add(const std::string& path);

    bool IsSelected(std::size_t index) const;
    void Select(std::size_t index, bool selected = true);
    void SelectAll(bool selected = true) noexcept;
    std::size_t SelectedCount() const noexcept;

    // Removes the selected lines and their sizes and slack from the totals.
    void RemoveSelected();
    // Removes one line and its size and slack from the totals (a wiped file's line).
    void RemoveAt(std::size_t index);
    void Clear() noexcept;
    // This list becomes a copy of other's lines and totals, nothing selected.
    void CopyFrom(const FileList& other);

    std::uint64_t fileTotalBytes() const noexcept { return totalBytes_; }
    std::uint64_t fileTotalSlack() const noexcept { return totalSlack_; }

    // The summary label: "0 files, 0 bytes", "1 file, 512 bytes", "2 files, 1 bytes".
    std::string SummaryText() const;

  private:
    struct Entry {
        std::string path;
        std::uint64_t size = 0;
        std::uint64_t slack = 0;
        bool selected = false;
    };

    FileProbe probe_;
    std::vector<Entry> lines_;
    std::uint64_t totalBytes_ = 0;
    std::uint64_t totalSlack_ = 0;
};

}  // namespace tarnel
