// The program's pseudo-random byte source: a 32-bit linear congruential generator
// (state * 134775813 + 1), whose output is the most significant byte of the new state.
// It supplies padding and armour filler; key material (salts, IVs, wiper keys) comes from the
// operating system (platform/os_random.h), which also seeds this generator.
//
// Promises: the same seed gives the same sequence; with state 0 the first byte is 0.
// Needs: nothing; no heap, no exceptions.
#pragma once

#include <cstdint>

namespace tarnel {

// The process-wide generator state.
extern std::uint32_t RandomSeed;

std::uint8_t RandomByte();

}  // namespace tarnel
