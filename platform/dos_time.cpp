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

}  // namespace

bool DecodeDosStamp(std::uint32_t stamp, DosDateTime& value) noexcept {
    const auto time = static_cast<int>(stamp & 0xFFFFu);
    const auto date = static_cast<int>(stamp >> 16);
    DosDateTime fields;
    fields.year = kDosFirstYear + (date >> 9);
    fields.month = (date >> 5) & 0x0F;
    fields.day = date & 0x1F;
    fields.hour = time >> 11;
    fields.minute = (time >> 5) & 0x3F;
    fields.second = 2 * (time & 0x1F);
    if (fields.month < 1 || fields.month > 12 || fields.day < 1 ||
        fields.day > DaysInMonth(fields.year, fields.month) || fields.hour > 23 ||
        fields.minute > 59 || fields.second > 58) {
        return false;
    }
    value = fields;
    return true;
}

bool DosStampToTime(std::uint32_t stamp, std::time_t& moment) noexcept {
    DosDateTime value;
    if (!DecodeDosStamp(stamp, value)) {
        return false;
    }
    std::tm local = {};
    local.tm_year = value.year - 1900;
    local.tm_mon = value.month - 1;
    local.tm_mday = value.day;
    local.tm_hour = value.hour;
    local.tm_min = value.minute;
    local.tm_sec = value.second;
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
