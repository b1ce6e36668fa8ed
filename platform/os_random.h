// Random bytes from the operating system (getrandom), the source of every salt, IV and wiper
// key, and of the seed of the padding generator in crypto/random.h.
//
// Promises: OsRandomBytes fills the whole buffer or throws IoError; it never returns fewer
// bytes. Tests may replace the source with a deterministic function so that salts and IVs are
// fixed; everything that draws key material goes through OsRandomBytes, so the replacement
// reaches all of it.
// Needs: Linux getrandom(2).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnel {

// Fills buffer[0 .. count-1]. Throws IoError when the operating system cannot supply them.
void OsRandomBytes(std::uint8_t* buffer, std::size_t count);

// Seeds RandomSeed (crypto/random.h) with four bytes from OsRandomBytes. Called once at start-up
// by each program that draws from RandomByte.
void RandomizeSeed();

// A replacement source: must fill all count bytes.
using OsRandomSource = void (*)(std::uint8_t* buffer, std::size_t count);

// Routes OsRandomBytes to source; nullptr restores the operating system's source. For tests
// only; not thread-safe.
void SetOsRandomSourceForTesting(OsRandomSource source);

}  // namespace tarnel
