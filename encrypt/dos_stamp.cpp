#include "encrypt/dos_stamp.h"

namespace tarnel {

std::optional<std::uint32_t> PackDosStamp(std::time_t moment, int firstYear, int lastYear) {
    std::tm local{};
    if (::localtime_r(&moment, &local) == nullptr) {
        return std::nullopt;
    }
    const int year = local.tm_year + 1900;
    if (year < firstYear || year > lastYear || year < kDosFirstYear || year > kDosLastYear) {
        return std::nullopt;
    }
    // A leap second (tm_sec 60) still fits the 5-bit field as 30.
    const auto time = static_cast<std::uint32_t>((local.tm_sec / 2) | (local.tm_min << 5) |
                                                 (local.tm_hour << 11));
    const auto date = static_cast<std::uint32_t>(local.tm_mday | ((local.tm_mon + 1) << 5) |
                                                 ((year - kDosFirstYear) << 9));
    return (date << 16) | time;
}

std::uint32_t FileStampOf(std::time_t modified) {
    return PackDosStamp(modified).value_or(0xFFFFFFFFu);
}

std::uint32_t TextStampOf(std::time_t now) {
    return PackDosStamp(now, kDosFirstYear, 2099).value_or(0u);
}

}  // namespace tarnel
