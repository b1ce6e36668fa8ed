// DOS packed date and time, as an archive's `FileStamp` holds it: the time in the low 16 bits
// (bits 0-4 seconds / 2, 5-10 minutes, 11-15 hours), the date in the high 16 bits (bits 0-4
// day, 5-8 month, 9-15 year - 1980), in local time.
//
// Promises: PackDosStamp packs the local time of a moment whose year lies in
// [firstYear, lastYear] (the format reaches 2107 at most) and gives std::nullopt for any other
// moment or one the C library cannot convert. Odd seconds round down, as the format keeps
// seconds / 2.
// Needs: the C library's localtime_r.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace tarnel {

inline constexpr int kDosFirstYear = 1980;
inline constexpr int kDosLastYear = 2107;

std::optional<std::uint32_t> PackDosStamp(std::time_t moment, int firstYear = kDosFirstYear,
                                          int lastYear = kDosLastYear);

// A file's `FileStamp`: its modification time packed, 0xFFFFFFFF when it cannot be packed.
std::uint32_t FileStampOf(std::time_t modified);
// The `FileStamp` of text from the editor or the clipboard: now, or 0 outside 1980 to 2099.
std::uint32_t TextStampOf(std::time_t now);

}  // namespace tarnel
