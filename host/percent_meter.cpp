#include "host/percent_meter.h"

#include <cmath>

namespace tarnel {

std::int64_t PercentOf(std::uint64_t done, std::uint64_t size, Halves halves) noexcept {
    if (size == 0) {
        return 100;
    }
    if (halves == Halves::Up) {
        return static_cast<std::int64_t>((200 * done + size) / (2 * size));
    }
    // nearbyint in the default rounding mode: halves go to the even neighbour.
    return static_cast<std::int64_t>(
        std::nearbyint(static_cast<double>(done) / static_cast<double>(size) * 100.0));
}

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

void ShowProgress(Host& host, const JobProgress& progress, Halves halves) {
    host.SetGaugeMeter1(PercentOf(progress.fileDone, progress.fileSize, halves));
    host.SetGaugeMeter2(PercentOf(progress.allDone, progress.allSize, halves));
}

}  // namespace tarnel
