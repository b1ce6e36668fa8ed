// What the stub's fuzz target and its seed corpus agree on.
#pragma once

#include <cstdint>

namespace tarnel {

// The fixed password of every seed archive, typed by the fuzz target.
inline constexpr char kSfxFuzzPassword[] = "fuzz";
// Where the archive starts in the imagined self-extracting file: the fuzz input is everything
// behind a stub of this length, and the seeds' `NextEntry` values count from the stub's start.
inline constexpr std::uint64_t kSfxFuzzStubLength = 4096;

}  // namespace tarnel
