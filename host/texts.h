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

}  // namespace tarnel
