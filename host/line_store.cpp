#include "host/line_store.h"

#include <cassert>
#include <memory>

namespace tarnel {

const std::string& LineStore::Line(std::size_t n) const {
    assert(n >= 1 && n <= lines_.size());
    return lines_[n - 1];
}

bool LineStore::Fits(std::uint64_t newBytes) const noexcept {
    return !limit_ || newBytes <= *limit_;
}

bool LineStore::Append(std::string_view line) {
    const std::uint64_t after = bytes_ + line.size();
    if (!Fits(after)) {
        return false;
    }
    lines_.emplace_back(line);
    bytes_ = after;
    return true;
}

bool LineStore::Replace(std::size_t n, std::string_view line) {
    if (n < 1 || n > lines_.size()) {
        return false;
    }
    std::string& old = lines_[n - 1];
    const std::uint64_t after = bytes_ - old.size() + line.size();
    if (!Fits(after)) {
        return false;
    }
    old.assign(line);
    bytes_ = after;
    return true;
}

void LineStore::EraseFrom(std::size_t n) {
    assert(n >= 1);
    if (n > lines_.size()) {
        return;
    }
    for (std::size_t i = n - 1; i < lines_.size(); ++i) {
        bytes_ -= lines_[i].size();
    }
    lines_.resize(n - 1);
}

void LineStore::Clear() noexcept {
    lines_.clear();
    bytes_ = 0;
}

bool LineStore::AssignText(std::string_view text) {
    Clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') {
            ++end;
        }
        if (!Append(text.substr(start, end - start))) {
            return false;
        }
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() &&
            text[end + 1] == '\n') {
            ++end;
        }
        start = end + 1;
    }
    return true;
}

std::string LineStore::JoinedText(std::string_view lineBreak) const {
    std::string text;
    text.reserve(static_cast<std::size_t>(bytes_) + lines_.size() * lineBreak.size());
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0) {
            text += lineBreak;
        }
        text += lines_[i];
    }
    return text;
}

}  // namespace tarnel
