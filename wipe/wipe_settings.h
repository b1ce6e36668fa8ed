// WipeSettings: what the Wipe button reads from the Wipe page each time it is pressed: the
// source (`WipeSourceCB`), the passes (`WipeSpinEdit`) and "Zeros on last pass" (`WipeZeroCB`).
//
// Promises: the source is kept as the page holds it, so a value outside the four sources
// stays what it is and runs nothing; the passes are held to 1 .. 7, the spin edit's range.
// Needs: host/session.h (PageOptions).
#pragma once

#include <cstdint>

#include "host/session.h"

namespace tarnel {

inline constexpr std::uint8_t kMinWipePasses = 1;
inline constexpr std::uint8_t kMaxWipePasses = 7;

struct WipeSettings {
    WipeSource source = WipeSource::FilesInList;  // a value outside the four runs nothing
    std::uint8_t passes = 1;
    bool zeroLastPass = false;
    // The file wipe reads the last pass back from the device and compares (command line).
    bool verify = false;
    // After a free-space wipe, the device is told which blocks are free (command line).
    bool trim = false;
};

// Passes held to 1 .. 7.
std::uint8_t ClampWipePasses(int passes) noexcept;
WipeSettings ReadWipeSettings(const PageOptions& options) noexcept;

}  // namespace tarnel
