// Small text helpers for the messages every job assembles.
//
// Promises: case folding touches only the ASCII letters "a"-"z" and "A"-"Z", as the system's
// folding does; bytes of other characters pass unchanged.
// Needs: nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnel {

std::string AsciiUpper(std::string_view text);
std::string AsciiLower(std::string_view text);
// The file-name part of a path (after the last "/"), folded to upper case: what messages and
// captions call a file.
std::string DisplayName(std::string_view path);
// "1 file", "0 files", "3 files".
std::string FileCountText(std::uint64_t count);

// Replacing a file gives its name a new file; other hard links of the old one keep the old
// contents. The warning shown before that happens.
std::string HardLinksText(std::string_view name);
// A damaged entry kept beside the good file it would have replaced.
std::string DamagedKeptText(std::string_view kept);
// An entry whose data ended before its size.
std::string IncompleteText(std::string_view name);
// An entry whose data yields more than its size: the rest is not written.
std::string OversizeText(std::string_view name);
// An existing name that is not a regular file (a link, a FIFO, a device) is never replaced.
std::string NotRegularText(std::string_view name);

}  // namespace tarnel
