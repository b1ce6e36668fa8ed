#include "wipe/wipe_settings.h"

namespace tarnel {

std::uint8_t ClampWipePasses(int passes) noexcept {
    if (passes < kMinWipePasses) {
        return kMinWipePasses;
    }
    if (passes > kMaxWipePasses) {
        return kMaxWipePasses;
    }
    return static_cast<std::uint8_t>(passes);
}

WipeSettings ReadWipeSettings(const PageOptions& options) noexcept {
    WipeSettings settings;
    // An index outside 0 .. 255 cannot be a source either; 255 keeps it one that runs nothing.
    settings.source = options.WipeSourceCB >= 0 && options.WipeSourceCB <= 255
                          ? static_cast<std::uint8_t>(options.WipeSourceCB)
                          : std::uint8_t{255};
    settings.passes = ClampWipePasses(options.WipeSpinEdit);
    settings.zeroLastPass = options.WipeZeroCB;
    return settings;
}

}  // namespace tarnel
