#include "host/file_list.h"

#include <algorithm>
#include <cassert>
#include <compare>
#include <memory>
#include <utility>

#include "host/texts.h"
#include "platform/file.h"
#include "platform/filesystem.h"

namespace tarnel {

namespace {

unsigned char Folded(char c) noexcept {
    const auto u = static_cast<unsigned char>(c);
    return u >= 'a' && u <= 'z' ? static_cast<unsigned char>(u - 'a' + 'A') : u;
}

}  // namespace

FileFacts ProbeFileOnDisk(const std::string& path) {
    FileFacts facts;
    FileStat stat;
    if (TryStatPath(path.c_str(), stat, true) == 0) {
        facts.size = stat.size;
    }
    facts.clusterSize = ClusterSize(path);
    return facts;
}

std::uint64_t SlackOf(std::uint64_t size, std::uint32_t clusterSize) noexcept {
    if (clusterSize == 0) {
        return 0;
    }
    const std::uint64_t rest = size % clusterSize;
    return rest == 0 ? 0 : clusterSize - rest;
}

bool FileListLess(std::string_view a, std::string_view b) noexcept {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char x = Folded(a[i]);
        const unsigned char y = Folded(b[i]);
        if (x != y) {
            return x < y;
        }
    }
    if (a.size() != b.size()) {
        return a.size() < b.size();
    }
    // Equal without regard to case: byte order keeps the sort total and stable across runs.
    return a < b;
}

FileList::FileList() : probe_(ProbeFileOnDisk) {}

FileList::FileList(FileProbe probe) : probe_(std::move(probe)) {}

const std::string& FileList::Line(std::size_t index) const {
    assert(index < lines_.size());
    return lines_[index].path;
}

std::vector<std::string> FileList::Lines() const {
    std::vector<std::string> out;
    out.reserve(lines_.size());
    for (const Entry& e : lines_) {
        out.push_back(e.path);
    }
    return out;
}

bool FileList::Add(const std::string& path) {
    if (IsFull()) {
        return false;
    }
    const FileFacts facts = probe_(path);
    const std::uint64_t slack = SlackOf(facts.size, facts.clusterSize);
    Entry entry{path, facts.size, slack, false};
    const auto at = std::upper_bound(
        lines_.begin(), lines_.end(), path,
        [](const std::string& p, const Entry& e) { return FileListLess(p, e.path); });
    lines_.insert(at, std::move(entry));
    totalBytes_ += facts.size;
    totalSlack_ += slack;
    return true;
}

bool FileList::IsSelected(std::size_t index) const {
    assert(index < lines_.size());
    return lines_[index].selected;
}

void FileList::Select(std::size_t index, bool selected) {
    assert(index < lines_.size());
    lines_[index].selected = selected;
}

void FileList::SelectAll(bool selected) noexcept {
    for (Entry& e : lines_) {
        e.selected = selected;
    }
}

std::size_t FileList::SelectedCount() const noexcept {
    return static_cast<std::size_t>(
        std::count_if(lines_.begin(), lines_.end(), [](const Entry& e) { return e.selected; }));
}

void FileList::RemoveSelected() {
    for (const Entry& e : lines_) {
        if (e.selected) {
            totalBytes_ -= e.size;
            totalSlack_ -= e.slack;
        }
    }
    std::erase_if(lines_, [](const Entry& e) { return e.selected; });
}

void FileList::RemoveAt(std::size_t index) {
    assert(index < lines_.size());
    totalBytes_ -= lines_[index].size;
    totalSlack_ -= lines_[index].slack;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
}

void FileList::Clear() noexcept {
    lines_.clear();
    totalBytes_ = 0;
    totalSlack_ = 0;
}

void FileList::CopyFrom(const FileList& other) {
    if (this == &other) {
        return;
    }
    lines_ = other.lines_;
    for (Entry& e : lines_) {
        e.selected = false;
    }
    totalBytes_ = other.totalBytes_;
    totalSlack_ = other.totalSlack_;
}

std::string FileList::SummaryText() const {
    return FileCountText(lines_.size()) + ", " + std::to_string(totalBytes_) + " bytes";
}

}  // namespace tarnel
