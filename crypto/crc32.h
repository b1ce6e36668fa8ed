// CRC-32 of zip and PNG (reflected polynomial 0xEDB88320).
//
// Promises: Crc32Update(0xFFFFFFFF, "123456789") inverted is 0xCBF43926; any split of a stream
// into pieces gives the same value as the whole. The caller starts an entry at 0xFFFFFFFF and
// inverts after the last block.
// On x86-64 processors with carry-less multiplication (checked at run time) inputs of 64 bytes or
// more are folded with it; the result is the same.
// Needs: nothing; no heap, no exceptions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnel {

inline constexpr std::uint32_t kCrc32Start = 0xFFFFFFFFu;

// Builds the lookup tables; idempotent. The tables are compile-time constants, so there is
// nothing left to do at run time; the call stays for the programs' start-up sequence.
void Crc32BuildTable();
// Folds count bytes of buffer into the accumulator and returns the new accumulator.
std::uint32_t Crc32Update(std::uint32_t accumulator, const std::uint8_t* buffer, std::size_t count);

}  // namespace tarnel
