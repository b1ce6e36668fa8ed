// PercentMeter: the value of one percent meter of `Tgauge` (`meter1`, `meter2`), and the byte
// counts the encrypt and decrypt jobs show in the pair.
//
// Promises: holds 0 .. 100; a value above 100 is held as 100 and one below 0 as 0. Set tells
// whether the shown value changed, so that setting the value already held repaints nothing.
// Text is the meter's caption, "42%". PercentOf is done / size x 100 rounded to the nearest
// integer, and 100 when there is nothing to do: by default in floating point with halves to the
// even neighbour (the decrypt jobs), with Halves::Up in exact integer arithmetic with halves
// upward (the encrypt job). ShowProgress sets `meter1` from the file's counts and then `meter2`
// from the job's.
// Needs: a Host for ShowProgress only.
#pragma once

#include <cstdint>
#include <string>

#include "host/host.h"

namespace tarnel {

enum class Halves { ToEven, Up };

std::int64_t PercentOf(std::uint64_t done, std::uint64_t size,
                       Halves halves = Halves::ToEven) noexcept;

class PercentMeter {
  public:
    // true when the shown value changed.
    bool Set(std::int64_t percent) noexcept;
    int value() const noexcept { return value_; }
    std::string Text() const;

  private:
    int value_ = 0;
};

// What `meter1` (the current file) and `meter2` (the whole job) are computed from.
struct JobProgress {
    std::uint64_t fileDone = 0;
    std::uint64_t fileSize = 0;
    std::uint64_t allDone = 0;
    std::uint64_t allSize = 0;
};

void ShowProgress(Host& host, const JobProgress& progress, Halves halves = Halves::ToEven);

}  // namespace tarnel
