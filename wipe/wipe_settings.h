// WipeSettings: what the Wipe button reads from the Wipe page each time it is pressed: the
// source (`WipeSourceCB`), the passes (`WipeSpinEdit`) and "Zeros on last pass" (`WipeZeroCB`).
//
// Promises: the source is kept as the combo box's index, so a value outside the four sources
// stays what it is and runs nothing; the passes are held to 1 .. 7, the spin edit's range.
// Needs: host/session.h (PageOptions).
#pragma once

#include <cstdint>

#include "host/session.h"

namespace tarnel {

enum class WipeSource : std::uint8_t {
    FilesInList = 0,
    SlackInList = 1,
    SlackOnDrive = 2,
    FreeDriveSpace = 3,
};

inline constexpr std::uint8_t kMinWipePasses = 1;
inline constexpr std::uint8_t kMaxWipePasses = 7;

struct WipeSettings {
    std::uint8_t source = 0;  // a WipeSource value, or anything else (runs nothing)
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
