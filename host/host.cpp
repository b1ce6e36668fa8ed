#include "host/host.h"

#include <chrono>

namespace tarnel {

std::uint64_t Host::TickCount() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void Host::waitPumping(std::uint32_t milliseconds) {
    const std::uint64_t start = TickCount();
    // A busy wait by design: the window keeps repainting and Cancel keeps working meanwhile.
    while (TickCount() - start <= milliseconds) {
        ProcessEvents();
    }
}

void Host::GaugeCancelled() {
    session_.abortFlag = true;
    session_.gaugeCancelled = true;
    EnableMainWindow(true);
    CloseGauge();
}

}  // namespace tarnel
