#include "platform/dos_time.h"

namespace tarnel {

namespace {

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Inlined into DosStampToTime too, so that the stub, which decodes stamps nowhere else, holds
// one copy of it.
[[gnu::always_inline]] inline bool DecodeFields(std::uint32_t stamp, DosDateTime& fields) {
    const auto time = static_cast<int>(stamp & 0xFFFFu);
    const auto date = static_cast<int>(stamp >> 16);
    fields.year = kDosFirstYear + (date >> 9);
    fields.month = (date >> 5) & 0x0F;
    fields.day = date & 0x1F;
    fields.hour = time >> 11;
    fields.minute = (time >> 5) & 0x3F;
    fields.second = 2 * (time & 0x1F);
    return fields.month >= 1 && fields.month <= 12 && fields.day >= 1 &&
           fields.day <= DaysInMonth(fields.year, fields.month) && fields.hour <= 23 &&
           fields.minute <= 59 && fields.second <= 58;
}

std::tm ToTm(const DosDateTime& value) {
    std::tm fields = {};
    fields.tm_year = value.year - 1900;
    fields.tm_mon = value.month - 1;
    fields.tm_mday = value.day;
    fields.tm_hour = value.hour;
    fields.tm_min = value.minute;
    fields.tm_sec = value.second;
    return fields;
}

// The local time of value read as UTC: days from 1970-01-01 by the Gregorian calendar counted
// from March, so that the leap day ends the counting year. Unsigned, as the years are positive:
// that keeps the code small in the stub.
std::int64_t AsUtc(const DosDateTime& value) {
    const bool early = value.month <= 2;
    const auto year = static_cast<unsigned>(early ? value.year - 1 : value.year);
    const auto month = static_cast<unsigned>(early ? value.month + 9 : value.month - 3);
    const unsigned days = 365 * year + year / 4 - year / 100 + year / 400 + (153 * month + 2) / 5 +
                          static_cast<unsigned>(value.day) - 1 - 719468;
    return static_cast<std::int64_t>(days) * 86400 + value.hour * 3600 + value.minute * 60 +
           value.second;
}

// The moment whose local time is wanted, when exactly one moment has it, found with localtime_r
// alone: with TZ unset, glibc's mktime calls tzset, and so looks at /etc/localtime, on every
// call. Offsets in use stay under a day, so every candidate lies within a day of wanted read as
// UTC, and the offsets in force a day before, at and a day after it name them all, short of a
// zone that holds an offset for less than a day. A spring-forward gap (no candidate has the
// fields), a fall-back overlap (two have) or fields that no offset reproduces (leap-second zones
// count those seconds) give nothing, and the caller asks mktime, so those cases keep the C
// library's own answer.
bool OnlyMomentOf(const std::tm& wanted, std::int64_t asUtc, std::time_t& moment) {
    if constexpr (sizeof(std::time_t) < 8) {
        return false;  // 2038 on lies beyond a 32-bit time_t
    }
    bool found = false;
    for (int day = -1; day <= 1; ++day) {
        auto at = static_cast<std::time_t>(asUtc + day * 86400);
        std::tm local;  // localtime_r fills every field
        if (::localtime_r(&at, &local) == nullptr) {
            return false;
        }
        at = static_cast<std::time_t>(asUtc - local.tm_gmtoff);
        if (::localtime_r(&at, &local) == nullptr) {
            return false;
        }
        if (local.tm_sec == wanted.tm_sec && local.tm_min == wanted.tm_min &&
            local.tm_hour == wanted.tm_hour && local.tm_mday == wanted.tm_mday &&
            local.tm_mon == wanted.tm_mon && local.tm_year == wanted.tm_year) {
            // The same offset a day apart names the same moment again.
            if (found && moment != at) {
                return false;
            }
            found = true;
            moment = at;
        }
    }
    return found;
}

}  // namespace

bool DecodeDosStamp(std::uint32_t stamp, DosDateTime& value) noexcept {
    DosDateTime fields;
    if (!DecodeFields(stamp, fields)) {
        return false;
    }
    value = fields;
    return true;
}

void ReadLocalZone() noexcept {
    ::tzset();
}

bool DosStampToTime(std::uint32_t stamp, std::time_t& moment) noexcept {
    DosDateTime value;
    if (!DecodeFields(stamp, value)) {
        return false;
    }
    std::tm local = ToTm(value);
    std::time_t once = 0;
    if (OnlyMomentOf(local, AsUtc(value), once)) {
        moment = once;
        return true;
    }
    local.tm_isdst = -1;  // the zone's rule for that day, as the writer's localtime had it
    const std::time_t result = std::mktime(&local);
    if (result == static_cast<std::time_t>(-1)) {
        return false;
    }
    moment = result;
    return true;
}

bool DosStampFromTime(std::time_t moment, int firstYear, int lastYear,
                      std::uint32_t& stamp) noexcept {
    std::tm local = {};
    if (::localtime_r(&moment, &local) == nullptr) {
        return false;
    }
    const int year = local.tm_year + 1900;
    if (year < firstYear || year > lastYear || year < kDosFirstYear || year > kDosLastYear) {
        return false;
    }
    // A leap second (tm_sec 60) still fits the 5-bit field as 30.
    const auto time = static_cast<std::uint32_t>((local.tm_sec / 2) | (local.tm_min << 5) |
                                                 (local.tm_hour << 11));
    const auto date = static_cast<std::uint32_t>(local.tm_mday | ((local.tm_mon + 1) << 5) |
                                                 ((year - kDosFirstYear) << 9));
    stamp = (date << 16) | time;
    return true;
}

std::uint32_t FileStampOf(std::time_t modified) noexcept {
    std::uint32_t stamp = 0;
    return DosStampFromTime(modified, kDosFirstYear, kDosLastYear, stamp) ? stamp : 0xFFFFFFFFu;
}

std::uint32_t TextStampOf(std::time_t now) noexcept {
    std::uint32_t stamp = 0;
    return DosStampFromTime(now, kDosFirstYear, 2099, stamp) ? stamp : 0u;
}

}  // namespace tarnel
