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
    settings.source = options.WipeSourceCB;
    settings.passes = ClampWipePasses(options.WipeSpinEdit);
    settings.zeroLastPass = options.WipeZeroCB;
    return settings;
}

}  // namespace tarnel
