#include "host/texts.h"

#include <cstddef>

#include "platform/path.h"

namespace tarnel {

std::string AsciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string DisplayName(std::string_view path) {
    return AsciiUpper(FileNamePart(path));
}

std::string FileCountText(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

std::string HardLinksText(std::string_view name) {
    return std::string(name) +
           " has other hard links.\rThey keep the old contents when it is replaced.";
}

std::string DamagedKeptText(std::string_view kept) {
    return "The old file is kept; the damaged output is in " + std::string(kept) + ".";
}

std::string IncompleteText(std::string_view name) {
    return std::string(name) + " is incomplete.";
}

std::string OversizeText(std::string_view name) {
    return std::string(name) + " holds more data than its size; the rest is not written.";
}

std::string NotRegularText(std::string_view name) {
    return "Cannot replace " + std::string(name) + ":\rit is not a regular file.";
}

}  // namespace tarnel
