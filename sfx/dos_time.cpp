#include "sfx/dos_time.h"

namespace tarnel {

namespace {

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

bool DosStampToTime(std::uint32_t stamp, std::time_t& moment) noexcept {
    const auto time = static_cast<int>(stamp & 0xFFFFu);
    const auto date = static_cast<int>(stamp >> 16);
    const int year = 1980 + (date >> 9);
    const int month = (date >> 5) & 0x0F;
    const int day = date & 0x1F;
    const int hour = time >> 11;
    const int minute = (time >> 5) & 0x3F;
    const int second = 2 * (time & 0x1F);
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 58) {
        return false;
    }
    std::tm fields = {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;  // the zone's rule for that day, as the writer's localtime had it
    const std::time_t result = std::mktime(&fields);
    if (result == static_cast<std::time_t>(-1)) {
        return false;
    }
    moment = result;
    return true;
}

}  // namespace tarnel
