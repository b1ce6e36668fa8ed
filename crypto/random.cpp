#include "crypto/random.h"

namespace tarnel {

// Seeded once per run by RandomizeSeed (platform/os_random.h) from the operating system's
// random source rather than from the time of day, so that two runs started in the same
// hundredth of a second do not pad and fill alike.
std::uint32_t RandomSeed = 0;

std::uint8_t RandomByte() {
    RandomSeed = RandomSeed * 134775813u + 1u;
    return static_cast<std::uint8_t>(RandomSeed >> 24);
}

}  // namespace tarnel
