// Entry names as the list shows them, for choosing entries on the command line.
//
// Promises: EntryNameOfLine gives back the name part of a list line of `FormatEntryLine`
// (name in lower case, padded to 13 characters, then the size right-aligned in 8 or more), using
// the entry's `PlainSize` to find where the name ends even when a long name runs straight into
// a long size. Trailing spaces are not part of the name. EntryNameMatches compares a name typed
// on the command line with it, without regard to the case of ASCII letters.
// Needs: nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnel::cli {

std::string EntryNameOfLine(std::string_view line, std::uint32_t plainSize);
bool EntryNameMatches(std::string_view typed, std::string_view listedName);

}  // namespace tarnel::cli
