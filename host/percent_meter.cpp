#include "host/percent_meter.h"

namespace tarnel {

bool PercentMeter::Set(std::int64_t percent) noexcept {
    const int shown = percent > 100 ? 100 : percent < 0 ? 0 : static_cast<int>(percent);
    if (shown == value_) {
        return false;
    }
    value_ = shown;
    return true;
}

std::string PercentMeter::Text() const {
    return std::to_string(value_) + "%";
}

}  // namespace tarnel
