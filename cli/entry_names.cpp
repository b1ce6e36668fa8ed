#include "cli/entry_names.h"

#include <cstddef>

#include "host/texts.h"

namespace tarnel::cli {

namespace {

// After the ratio's "%": a space, the 15-character stamp, a space and 8 CRC digits.
constexpr std::size_t kAfterPercent = 1 + 1 + 15 + 1 + 8;
constexpr std::size_t kVersion1Tail = 2 + 16;

std::string_view TrimTrailingSpaces(std::string_view text) {
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

// A version 1.0 line ends in two spaces and "mm-dd-yy  hh:nna" after its size.
bool IsVersion1Line(std::string_view line) {
    if (line.size() < kVersion1Tail) {
        return false;
    }
    const std::string_view tail = line.substr(line.size() - kVersion1Tail);
    return tail.substr(0, 2) == "  " && tail[4] == '-' && tail[7] == '-' &&
           tail.substr(10, 2) == "  " && tail[14] == ':';
}

}  // namespace

std::string EntryNameOfLine(std::string_view line, std::uint32_t plainSize) {
    std::string_view rest;
    if (line.size() >= kAfterPercent && line[line.size() - kAfterPercent] == '%') {
        rest = line.substr(0, line.size() - kAfterPercent);
        while (!rest.empty() &&
               ((rest.back() >= '0' && rest.back() <= '9') || rest.back() == '-')) {
            rest.remove_suffix(1);
        }
    } else if (IsVersion1Line(line)) {
        rest = line.substr(0, line.size() - kVersion1Tail);
    } else {
        return std::string(TrimTrailingSpaces(line));
    }
    rest = TrimTrailingSpaces(rest);
    const std::string size = std::to_string(plainSize);
    if (rest.size() >= size.size() && rest.substr(rest.size() - size.size()) == size) {
        rest.remove_suffix(size.size());
    }
    return std::string(TrimTrailingSpaces(rest));
}

bool EntryNameMatches(std::string_view typed, std::string_view listedName) {
    return AsciiLower(TrimTrailingSpaces(typed)) == AsciiLower(TrimTrailingSpaces(listedName));
}

}  // namespace tarnel::cli
