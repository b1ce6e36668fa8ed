#include "decrypt/file_stamp.h"

namespace tarnel {

namespace {

bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<DosDateTime> DecodeDosStamp(std::uint32_t stamp) {
    DosDateTime value;
    const std::uint32_t time = stamp & 0xFFFFu;
    const std::uint32_t date = stamp >> 16;
    value.second = static_cast<int>(time & 0x1Fu) * 2;
    value.minute = static_cast<int>((time >> 5) & 0x3Fu);
    value.hour = static_cast<int>(time >> 11);
    value.day = static_cast<int>(date & 0x1Fu);
    value.month = static_cast<int>((date >> 5) & 0x0Fu);
    value.year = 1980 + static_cast<int>(date >> 9);
    if (value.month < 1 || value.month > 12 || value.day < 1 ||
        value.day > DaysInMonth(value.year, value.month) || value.hour > 23 || value.minute > 59 ||
        value.second > 59) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::time_t> DosStampTime(std::uint32_t stamp) {
    const std::optional<DosDateTime> value = DecodeDosStamp(stamp);
    if (!value) {
        return std::nullopt;
    }
    std::tm local{};
    local.tm_year = value->year - 1900;
    local.tm_mon = value->month - 1;
    local.tm_mday = value->day;
    local.tm_hour = value->hour;
    local.tm_min = value->minute;
    local.tm_sec = value->second;
    local.tm_isdst = -1;  // whatever daylight saving time the zone had on that day
    const std::time_t moment = std::mktime(&local);
    if (moment == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    return moment;
}

}  // namespace tarnel
