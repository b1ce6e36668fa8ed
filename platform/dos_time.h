// DOS packed date and time, as an archive's `FileStamp` holds it: the time in the low 16 bits
// (bits 0-4 seconds / 2, 5-10 minutes, 11-15 hours), the date in the high 16 bits (bits 0-4
// day, 5-8 month, 9-15 year - 1980), in local time.
//
// Promises: DecodeDosStamp accepts exactly the stamps whose fields form a real date and time
// (years 1980 to 2107, months 1 to 12, the days of that month, hours 0 to 23, minutes 0 to 59,
// seconds 0 to 58), so 0 and 0xFFFFFFFF, which the writers store for "no time", decode to
// nothing. DosStampToTime gives the moment that the local time of a valid stamp names and
// refuses a stamp that does not decode or that the C library cannot place in local time; a
// refused stamp is never applied to a file. A local time that exists once gives the same moment
// as mktime, found with localtime_r alone, so that no conversion makes a system call; a local
// time in a spring-forward gap or a fall-back overlap gives what mktime (tm_isdst -1) gives.
// DosStampFromTime packs the local time of a moment whose year lies in [firstYear, lastYear]
// (the format reaches 2107 at most) and refuses any other moment or one the C library cannot
// convert; odd seconds round down, as the format keeps seconds / 2.
// Both conversions use the zone that the C library read last; ReadLocalZone reads TZ or
// /etc/localtime again, once, so a job that converts stamps calls it first and a long-running
// program follows a change of zone from its next job on.
// Needs: the C library's tzset, localtime_r and mktime. No heap, no exceptions: the stub links
// it too.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace tarnel {

inline constexpr int kDosFirstYear = 1980;
inline constexpr int kDosLastYear = 2107;

struct DosDateTime {
    int year = 1980;  // 1980 .. 2107
    int month = 1;    // 1 .. 12
    int day = 1;      // 1 .. 31
    int hour = 0;     // 0 .. 23
    int minute = 0;   // 0 .. 59
    int second = 0;   // 0 .. 58, even
};

void ReadLocalZone() noexcept;
bool DecodeDosStamp(std::uint32_t stamp, DosDateTime& value) noexcept;
bool DosStampToTime(std::uint32_t stamp, std::time_t& moment) noexcept;
bool DosStampFromTime(std::time_t moment, int firstYear, int lastYear,
                      std::uint32_t& stamp) noexcept;

inline std::optional<DosDateTime> DecodeDosStamp(std::uint32_t stamp) noexcept {
    DosDateTime value;
    if (!DecodeDosStamp(stamp, value)) {
        return std::nullopt;
    }
    return value;
}

inline std::optional<std::time_t> DosStampTime(std::uint32_t stamp) noexcept {
    std::time_t moment = 0;
    if (!DosStampToTime(stamp, moment)) {
        return std::nullopt;
    }
    return moment;
}

// A file's `FileStamp`: its modification time packed, 0xFFFFFFFF when it cannot be packed.
std::uint32_t FileStampOf(std::time_t modified) noexcept;
// The `FileStamp` of text from the editor or the clipboard: now, or 0 outside 1980 to 2099.
std::uint32_t TextStampOf(std::time_t now) noexcept;

}  // namespace tarnel
