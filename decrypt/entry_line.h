// FormatEntryLine: the line of one entry in `DecryptListBox`, built from its entry header:
// the name as ListedName shows it (format/archive_names.h: as stored, in lower case when it
// holds no lower-case letter) padded to 13 characters, `PlainSize` right-aligned in 8, the
// compression ratio, the stamp as "mm-dd-yy hh:nna" and `Crc` as 8 upper-case hex digits.
//
// Promises: the ratio is (PlainSize - StoredSize) x 100 / PlainSize in 64-bit arithmetic,
// truncated toward zero, 0 for an empty entry and for one whose stored form is the larger,
// with one more space in front below 10; a stamp that is not a valid DOS date and time shows
// as "00-00-00 00:00a". A name longer than 13 characters is not cut. Only "A"-"Z" are folded.
// Needs: format/binary_layout.h (EntryHeader).
#pragma once

#include <cstdint>
#include <string>

#include "format/binary_layout.h"

namespace tarnel {

std::string FormatEntryLine(const EntryHeader& header);
// The stamp column alone, 15 characters.
std::string FormatEntryStamp(std::uint32_t stamp);

}  // namespace tarnel
