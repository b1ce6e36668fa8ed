// DOS packed date and time as an archive's `FileStamp` holds it, read back: the time in the low
// 16 bits (bits 0-4 seconds / 2, 5-10 minutes, 11-15 hours), the date in the high 16 bits
// (bits 0-4 day, 5-8 month, 9-15 year - 1980), in local time.
//
// Promises: DecodeDosStamp accepts only a real date and time (month 1-12, a day that the month
// has, hour 0-23, minute 0-59, seconds 0-58), so the stamps 0 and 0xFFFFFFFF decode to nothing.
// DosStampTime gives the moment that the local time of a valid stamp names (std::nullopt when
// the stamp is not valid or the C library cannot convert it); a stamp that does not decode is
// never applied to a file.
// Needs: the C library's mktime.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace tarnel {

struct DosDateTime {
    int year = 1980;  // 1980 .. 2107
    int month = 1;    // 1 .. 12
    int day = 1;      // 1 .. 31
    int hour = 0;     // 0 .. 23
    int minute = 0;   // 0 .. 59
    int second = 0;   // 0 .. 58, even
};

std::optional<DosDateTime> DecodeDosStamp(std::uint32_t stamp);
std::optional<std::time_t> DosStampTime(std::uint32_t stamp);

}  // namespace tarnel
