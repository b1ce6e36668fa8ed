// The one rule for names inside archives, shared by the writer and every reader (the binary and
// ASCII readers of tarnel and tarnel2, the version 1.0 readers and the self-extracting stub).
//
// Promises:
// - ReduceArchiveName is what a reader does with a stored name: it keeps the part after the
//   last "/" or "\" and accepts it only when it is not empty, ".", ".." and holds no byte below
//   0x20 nor 0x7F.
// - IsStorableName is what the writer accepts: exactly the names that a reader gives back as
//   they were stored (1 to 255 bytes, already their own last component, and usable), so that
//   nothing is written that the readers would refuse or change.
// - Names keep their case. NamesClash says whether two names are equal without regard to the
//   case of the ASCII letters, so that an archive never holds two names that one directory of
//   a case-insensitive file system, or the command line's case-insensitive choice of entries,
//   would take for one. FoldListedName is how a list shows a stored name: folded to lower case
//   ("A"-"Z" only) when it holds no lower-case letter, so that upper-case names of old
//   archives read as they always have, and as it is otherwise.
// Needs: nothing. No exceptions, no heap, no std::string: the self-extracting stub links it.
// ListedName, for the programs with the C++ library, is inline so that the stub never pulls it
// in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnel {

inline constexpr std::size_t kMaxArchiveName = 255;

// Reduces the length bytes of name in place to the part after the last "/" or "\", updates
// length, and returns whether that part is usable.
bool ReduceArchiveName(char* name, std::size_t& length);

bool IsStorableName(const char* name, std::size_t length);

bool NamesClash(const char* a, std::size_t aLength, const char* b, std::size_t bLength);

void FoldListedName(char* name, std::size_t length);

inline std::string ListedName(std::string_view name) {
    std::string listed(name);
    FoldListedName(listed.data(), listed.size());
    return listed;
}

}  // namespace tarnel
