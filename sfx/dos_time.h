// DOS packed date and time (an archive's `FileStamp`) read back as a moment in local time.
//
// Promises: DosStampToTime accepts exactly the stamps whose fields form a real date and time
// (years 1980 to 2107, months 1 to 12, the days of that month, hours 0 to 23, minutes 0 to 59,
// seconds 0 to 58) that the C library can place in local time; 0 and 0xFFFFFFFF, which the
// writers store for "no time", are refused, and a refused stamp is never applied to a file.
// Needs: the C library's mktime. No heap, no exceptions.
#pragma once

#include <cstdint>
#include <ctime>

namespace tarnel {

bool DosStampToTime(std::uint32_t stamp, std::time_t& moment) noexcept;

}  // namespace tarnel
